// The codec's string table and its codec-wide switch.
#include <atomic>

#include "codec/PwGIF.h"

// Maps message ids to the texts that GifError throws as EInvalidGraphicOperation, holds the
// process-wide switch for accepting damaged data, and converts colour counts to bit widths. An
// unknown id yields an empty text.
const char* GifMessage(int id) {
    switch (id) {
    case SGIFVersion:
        return "Неизвестная версия изображения GIF";
    case SGIFEncodeError:
        return "Ошибка кодировки данных в формат GIF";
    case SGIFDecodeError:
        return "Неверные данные в формате GIF";
    case SGIFBadCodeSize:
        return "Размер кода GIF не принадлежит диапазону от 2 до 9";
    case SGIFColorCount:
        return "Неверное число цветов; должно быть степенью числа 2";
    case SGIFUnknownExtension:
        return "Неопределенное расширение GIF: %.2x";
    case SGIFNoData:
        return "Нет данных для записи в формате GIF";
    case SGIFImageSize:
        return "Невозможно изменить размер изображения GIF";
    case SGIFImageDescription:
        return "CompuServe GIF Image";
    default:
        return "";
    }
}

void GifError(int id) {
    throw vcl::EInvalidGraphicOperation(GifMessage(id));
}

namespace {
// Relaxed access is enough, because no other data depend on the order in which this flag is seen.
std::atomic<bool> acceptDamaged{true};
}

bool AcceptDamagedData() {
    return acceptDamaged.load(std::memory_order_relaxed);
}

void SetAcceptDamagedData(bool value) {
    acceptDamaged.store(value, std::memory_order_relaxed);
}

// Accepts exact powers of two from 2 to 256: 16 gives 4, while 0, 3 or 512 end in GifError, which
// always throws.
int ColorsToBits(int count) {
    for (int bits = 1; bits <= 8; ++bits)
        if (count == (1 << bits))
            return bits;
    GifError(SGIFColorCount);
}
