#include "codec/PwGIFDecode.h"
#include "codec/PwGIF.h"
#include <vector>
using namespace vcl;
int NextInterlacedRow(int y, int h, int& pass) {
    static const int step[4] = {8, 8, 4, 2};
    y += (pass >= 0 && pass < 4) ? step[pass] : 0;
    if (y < h)
        return y;
    if (pass == 0) {
        pass = 1;
        y = 4;
        if (h > 4)
            return 4;
    }
    if (pass == 1) {
        pass = 2;
        y = 2;
        if (h > 2)
            return 2;
    }
    if (pass == 2) {
        pass = 3;
        return 1;
    }
    return y;
}
void DecodeFrameData(TStream& s, const TBitmapInfoHeader& hd, bool inter, TGraphic*, bool& damaged,
                     uint8_t* px, int fb, bool acc) {
    damaged = false;
    uint8_t m;
    s.ReadBuffer(&m, 1);
    if (m < 2 || m > 9) {
        if (!acc)
            GifError(SGIFBadCodeSize);
        damaged = true;
        m = m < 2 ? 2 : 9;
    }
    uint8_t buf[260] = {};
    uint32_t bi = 0;
    int vb = 0;
    int cs = m + 1;
    int rm = (1 << cs) - 1;
    int W = hd.biWidth, H = hd.biHeight, B = hd.biBitCount;
    int stride = ((W * B + 31) / 32) * 4;
    int x = 0, y = 0, pass = 0;
    auto next = [&]() -> int {
        while ((int)(bi + cs) > vb && s.Position() < s.Size()) {
            int k = bi / 8;
            buf[0] = buf[k];
            buf[1] = buf[k + 1];
            buf[2] = buf[k + 2];
            bi %= 8;
            vb -= 8 * k;
            uint8_t n;
            s.ReadBuffer(&n, 1);
            if (n) {
                s.ReadBuffer(buf + vb / 8, n);
                vb += 8 * n;
            }
        }
        if ((int)(bi + cs) > vb)
            return 0xFFFF;
        int j = bi / 8;
        uint32_t v = buf[j] + 256 * buf[j + 1];
        if (cs > 8)
            v += 65536 * buf[j + 2];
        v >>= (bi % 8);
        bi += cs;
        return v & rm;
    };
    auto put = [&](int p) {
        if (y >= H)
            return;
        uint8_t* row = px + (H - 1 - y) * stride;
        if (B == 1) {
            uint8_t v = (uint8_t)(p << (7 - x % 8));
            if (x % 8 == 0)
                row[x / 8] = v;
            else
                row[x / 8] |= v;
        } else if (B == 4) {
            if (x % 2 == 0)
                row[x / 2] = (uint8_t)(p * 16);
            else
                row[x / 2] |= (uint8_t)p;
        } else if (B == 8)
            row[x] = (uint8_t)p;
        if (++x < W)
            return;
        x = 0;
        y = inter ? NextInterlacedRow(y, H, pass) : y + 1;
    };
    std::vector<uint16_t> pre(4096), suf(4096), st(4200);
    int sp = 0;
    int clear = 1 << m, end = clear + 1, first = clear + 2, nf = first, ics = m + 1, lim = 1 << ics;
    bool full = false;
    int prev = 0, fp = 0;
    int pm = (1 << fb) - 1;
    int code = next();
    while (code != end && code != 0xFFFF && y < H) {
        if (code == clear) {
            cs = ics;
            lim = 1 << cs;
            rm = lim - 1;
            nf = first;
            code = next();
            prev = code;
            if (code == 0xFFFF)
                break;
            fp = code & pm;
            put(fp);
            full = false;
        } else {
            int cur = code, inc = code;
            if (cur >= nf) {
                cur = prev;
                st[sp++] = fp;
            }
            while (cur > pm) {
                if (sp > 4096) {
                    if (!acc)
                        GifError(SGIFDecodeError);
                    damaged = true;
                    break;
                }
                st[sp++] = suf[cur];
                cur = pre[cur];
            }
            if (damaged)
                break;
            fp = cur & pm;
            st[sp++] = fp;
            while (sp)
                put(st[--sp]);
            if (!full) {
                pre[nf] = prev;
                suf[nf] = fp;
                nf++;
                if (nf >= lim) {
                    if (cs < 12) {
                        cs++;
                        lim *= 2;
                        rm = lim - 1;
                    } else
                        full = true;
                }
            }
            prev = inc;
        }
        code = next();
    }
    if (code == 0xFFFF && y < H) {
        if (!acc)
            throw EInvalidGraphicOperation(SReadError);
        damaged = true;
    }
}
