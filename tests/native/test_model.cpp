// The image model: emptiness, transparency, frame access, sharing and copying.
#include <gtest/gtest.h>

#include "tests/native/GifBuilder.h"

using namespace fixture;
using vcl::clNone;

namespace {

// Two frames: a full 4x4 one with key index 1, and a 2x2 one at (2, 1).
Bytes TwoFrames() {
    // All 16 pixels use index 1, the same index the first control block names as its key, so frame
    // 0 is wholly transparent. The second frame has four pixels and no key.
    const Bytes full = PlainLzw(2, std::vector<int>(16, 1));
    const Bytes small = PlainLzw(2, {0, 2, 3, 0});
    // Screen 4x4, a table of 2 bits (4 colours) and background index 1. Delays are in hundredths
    // of a second, so 10 and 20 come back as 100 and 200 ms; the leading 1 and 2 are the disposal
    // codes.
    return GifBuilder()
        .Start(4, 4, 2, 1)
        .Loop(0)
        .Gce(1, 10, 1)
        .Image(0, 0, 4, 4, 0, full)
        .Gce(2, 20)
        .Image(2, 1, 2, 2, 0, small)
        .Trailer()
        .Get();
}

TEST(Model, NewImageIsEmpty) {
    TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.CurrentFrame(), -1);
    EXPECT_EQ(image.LogicalWidth(), 0);
    EXPECT_EQ(image.LogicalHeight(), 0);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.BackdropColor(), clNone);
    // One pass is the default when no loop block was read. A declared count of 0 is a different
    // state, which is why LoopDeclared() is checked separately.
    EXPECT_EQ(image.LoopCount(), 1);
    EXPECT_FALSE(image.LoopDeclared());
    EXPECT_EQ(image.GifVersion(), 0);
    // The flag is only a wish and starts out set. Transparent() also needs a key colour, so it
    // stays false on an image without frames.
    EXPECT_TRUE(image.TransparentFlag());
    EXPECT_FALSE(image.Transparent());
}

TEST(Model, TransparencyQuery) {
    auto keyed = Read(TwoFrames());
    EXPECT_TRUE(keyed->Transparent());
    keyed->SetTransparent(false);
    EXPECT_FALSE(keyed->Transparent());

    // A control block without a transparent index gives no key, so the flag alone does not make
    // the image transparent.
    auto plain = Read(GifBuilder().Start(1, 1).Gce(1, 1).Image(0, 0, 1, 1).Trailer().Get());
    EXPECT_TRUE(plain->TransparentFlag());
    EXPECT_FALSE(plain->Transparent());
}

TEST(Model, FrameAtChecksItsIndex) {
    auto img = Read(TwoFrames());
    EXPECT_EQ(&img->FrameAt(1), &img->FrameAt(1));
    // Valid indexes run from 0 to FrameCount() - 1, here 0 and 1, so 2 is the first one past the
    // end.
    for (int bad : {-1, 2, 100}) {
        try {
            img->FrameAt(bad);
            // Reached only when nothing was thrown. FAIL returns from the test body, so the
            // remaining indexes are not tried.
            FAIL() << bad;
        } catch (const vcl::EListError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
}

TEST(Model, SizeSettersRefuse) {
    auto img = Read(TwoFrames(), true);
    // The braced list deduces one type for both pointers, so the two setters must keep the same
    // signature.
    for (auto set : {&TGIFImage::SetWidth, &TGIFImage::SetHeight}) {
        try {
            ((*img).*set)(10);
            FAIL();
        } catch (const vcl::EInvalidGraphicOperation& e) {
            EXPECT_EQ(std::string(e.what()), "Невозможно изменить размер изображения GIF");
        }
    }
    // A refused setter must leave the size as it was; the 10 passed in must not show up anywhere.
    EXPECT_EQ(img->Width(), 4);
    EXPECT_EQ(img->Height(), 4);
    EXPECT_EQ(img->LogicalWidth(), 4);
}

TEST(Model, EmptinessFollowsTheCurrentFrame) {
    // A frame whose coded data are just a code size byte still counts as content.
    auto img = Read(GifBuilder().Start(1, 1).Image(0, 0, 1, 1, 0, {0x02}).Get());
    EXPECT_FALSE(img->Empty());
    // With no coded data at all there is nothing to show.
    auto none = Read(GifBuilder().Start(1, 1).Image(0, 0, 1, 1, 0, {0x02}).Get());
    // The bytes read are the same as for img above, so clearing the stream is the only difference.
    // Empty() therefore has to reflect the coded data as they are at the time of the call, not a
    // result fixed while reading.
    none->FrameAt(0).FrameData().CodedStream->Clear();
    EXPECT_TRUE(none->Empty());
}

TEST(Model, ResetImageClearsEverythingWithoutNotifying) {
    auto img = Read(TwoFrames(), true);
    int notified = 0;
    // The handler is attached after reading, so the count covers ResetImage alone. Assign(nullptr)
    // also drops the frames but does notify, so the two are not interchangeable.
    img->OnChange = [&](vcl::TObject*) { ++notified; };
    img->ResetImage();
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(img->Empty());
    EXPECT_EQ(img->FrameCount(), 0);
    EXPECT_EQ(img->CurrentFrame(), -1);
    EXPECT_EQ(img->BackdropColor(), clNone);
    EXPECT_FALSE(img->LoopDeclared());
    EXPECT_EQ(img->LoopCount(), 1);
    EXPECT_EQ(img->GifVersion(), 0);
}

TEST(Model, CopySharesDataUntilEitherReadsAgain) {
    // Held by pointer so that the source can be destroyed before the copy further down.
    auto a = std::make_unique<TGIFImage>();
    ReadInto(*a, TwoFrames(), true);
    TGIFImage b;
    int notified = 0;
    b.OnChange = [&](vcl::TObject*) { ++notified; };
    b.Assign(a.get());
    // One notification for the whole assignment, not one for each of the two frames.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(b.Equals(a.get()));
    EXPECT_TRUE(a->Equals(&b));
    EXPECT_EQ(&b.SharedData(), &a->SharedData());
    // One reference from each image. The count falls back to 1 once the source reads again.
    EXPECT_EQ(b.SharedData().RefCount(), 2);
    ASSERT_EQ(b.FrameCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // Frame objects are separate, since each one names its owner image, while the coded data
        // behind them are shared and counted. Changing shared data through one image would
        // therefore show in the other.
        EXPECT_NE(&b.FrameAt(i), &a->FrameAt(i));
        EXPECT_EQ(&b.FrameAt(i).FrameData(), &a->FrameAt(i).FrameData());
        EXPECT_EQ(b.FrameAt(i).FrameData().RefCount(), 2);
        EXPECT_EQ(b.FrameAt(i).OwnerImage(), &b);
        EXPECT_EQ(b.FrameAt(i).DelayMs(), a->FrameAt(i).DelayMs());
        EXPECT_EQ(b.FrameAt(i).KeyColor(), a->FrameAt(i).KeyColor());
        EXPECT_EQ(b.FrameAt(i).DisposalCode(), a->FrameAt(i).DisposalCode());
        EXPECT_EQ(b.FrameAt(i).FrameOrigin(), a->FrameAt(i).FrameOrigin());
        // The image data are shared as well, so the copied frames still use the global table of
        // their own image and need no local colours. A frame copied alone into another image
        // behaves differently.
        EXPECT_FALSE(b.FrameAt(i).HasLocalColors());
    }
    // The copy holds its own bitmap of frame 0, not the source's.
    ASSERT_NE(b.FrameAt(0).CachedBitmap(), nullptr);
    EXPECT_NE(b.FrameAt(0).CachedBitmap(), a->FrameAt(0).CachedBitmap());
    EXPECT_EQ(b.CurrentFrame(), 0);
    EXPECT_EQ(b.LogicalWidth(), 4);
    EXPECT_EQ(b.LogicalHeight(), 4);
    EXPECT_TRUE(b.LoopDeclared());
    EXPECT_EQ(b.LoopCount(), 0);
    EXPECT_EQ(b.BackdropColor(), a->BackdropColor());
    EXPECT_EQ(b.GifVersion(), 2);

    // The source reads something else: the copy keeps the old data alive.
    ReadInto(*a, GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Trailer().Get());
    EXPECT_FALSE(b.Equals(a.get()));
    // Reading installs new shared data in the source instead of overwriting the old, which leaves
    // the copy as sole holder.
    EXPECT_EQ(b.SharedData().RefCount(), 1);
    a.reset();
    // With the source gone, both the size and the coded stream must come from data the copy keeps
    // alive by itself.
    EXPECT_EQ(b.FrameAt(1).FrameWidth(), 2);
    EXPECT_EQ(b.FrameAt(1).FrameData().CodedStream->Size(),
              static_cast<std::int64_t>(PlainLzw(2, {0, 2, 3, 0}).size()));
}

TEST(Model, CopyFromNothingOrItself) {
    auto img = Read(TwoFrames());
    // An Assign that cleared the target before reading the source would lose both frames here.
    img->Assign(img.get());
    EXPECT_EQ(img->FrameCount(), 2);
    int notified = 0;
    img->OnChange = [&](vcl::TObject*) { ++notified; };
    // A null source is accepted and means "make empty", with one notification.
    img->Assign(nullptr);
    EXPECT_EQ(img->FrameCount(), 0);
    EXPECT_EQ(notified, 1);
}

TEST(Model, FrameCopyAcrossImagesRecomputesTheScreen) {
    auto src = Read(TwoFrames());
    TGIFImage target;
    ReadInto(target, GifBuilder().Start(1, 1).Image(0, 0, 1, 1).Trailer().Get());
    // This reference must stay valid through Assign, which replaces the contents of the frame and
    // not the frame object.
    TGIFFrame& frame = target.FrameAt(0);
    frame.Assign(&src->FrameAt(1));
    EXPECT_EQ(&frame.FrameData(), &src->FrameAt(1).FrameData());
    EXPECT_TRUE(frame.HasLocalColors()); // another image: its colours are its own now
    EXPECT_EQ(frame.DisposalCode(), 2);
    EXPECT_EQ(frame.DelayMs(), 200);
    // The screen is the union of the frames: (2, 1) + 2x2.
    EXPECT_EQ(target.LogicalWidth(), 4);
    EXPECT_EQ(target.LogicalHeight(), 3);

    // Within one image the flag comes along unchanged.
    src->FrameAt(0).Assign(&src->FrameAt(1));
    EXPECT_FALSE(src->FrameAt(0).HasLocalColors());
}

TEST(Model, FrameCopyDropsABitmapOfTheOldData) {
    auto img = Read(TwoFrames(), true);
    ASSERT_NE(img->FrameAt(0).CachedBitmap(), nullptr);
    // Frame 0 has a decoded 4x4 bitmap by now. Were it kept, the width below would still be 4
    // instead of the 2 of the new data.
    img->FrameAt(0).Assign(&img->FrameAt(1));
    EXPECT_EQ(img->FrameAt(0).FrameWidth(), 2);
}

TEST(Model, FrameIntoImageAndImageIntoBitmap) {
    auto src = Read(TwoFrames());
    TGIFImage single;
    single.Assign(&src->FrameAt(1));
    EXPECT_EQ(single.FrameCount(), 1);
    EXPECT_EQ(single.CurrentFrame(), 0);
    EXPECT_EQ(single.FrameAt(0).DelayMs(), 200);

    vcl::TBitmap bitmap;
    // The source was read without decoding, so its frame 0 has to be decoded during this call.
    bitmap.Assign(src.get()); // the current frame, with its key
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_TRUE(bitmap.TransparentFlag());
    EXPECT_EQ(bitmap.TransparentColor(), GifBuilder::TableColor(1));

    TGIFImage empty;
    // An empty image must clear the 4x4 picture the bitmap still holds from the previous
    // assignment.
    bitmap.Assign(&empty);
    EXPECT_TRUE(bitmap.Empty());

    vcl::TBitmap other;
    // Conversion works from image to bitmap only; the other direction is refused.
    EXPECT_THROW(src->Assign(&other), vcl::EConvertError);
}

TEST(Model, FrameSizeDecodesOnDemand) {
    auto img = Read(TwoFrames());
    EXPECT_EQ(img->FrameAt(1).CachedBitmap(), nullptr);
    EXPECT_EQ(img->FrameAt(1).FrameWidth(), 2);
    EXPECT_EQ(img->FrameAt(1).FrameHeight(), 2);
    const vcl::TBitmap* built = img->FrameAt(1).CachedBitmap();
    ASSERT_NE(built, nullptr);
    // The same address as before shows that asking for the bitmap reuses the one that FrameWidth()
    // caused to be built.
    EXPECT_EQ(&img->FrameAt(1).FrameBitmap(), built); // decoded once, then kept
}

TEST(Model, FrameWithoutAnyColourTableFailsEachTime) {
    auto img = Read(GifBuilder().Header().Screen(2, 2).Image(0, 0, 0, 0).Trailer().Get());
    // The first failure leaves an empty bitmap cached. The second round proves that this leftover
    // is not taken for a finished result: the call must throw again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(img->FrameAt(0).FrameBitmap(), vcl::EInvalidGraphicOperation);
        EXPECT_THROW(img->FrameAt(0).FrameWidth(), vcl::EInvalidGraphicOperation);
        ASSERT_NE(img->FrameAt(0).CachedBitmap(), nullptr);
        EXPECT_TRUE(img->FrameAt(0).CachedBitmap()->Empty());
    }
}

TEST(Model, Registration) {
    // Nothing here registers the class first, so these checks rely on registration having been
    // done before the test starts.
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), "TGIFImage");
    EXPECT_EQ(vcl::TPicture::FileFormatClass("GIF"), "TGIFImage");
    EXPECT_EQ(vcl::TPicture::FileFormatDescription("gif"), "CompuServe GIF Image");
    EXPECT_EQ(GifClipboardFormat(), vcl::RegisterClipboardFormatName("GIF Image"));
    EXPECT_EQ(vcl::TPicture::ClipboardFormatClass(GifClipboardFormat()), "TGIFImage");
    EXPECT_TRUE(vcl::IsClassRegistered("TGIFImage"));
    EXPECT_TRUE(vcl::IsClassRegistered("TGIFFrame"));
    auto made = vcl::TPicture::CreateForExtension("gif");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->ClassName(), "TGIFImage");

    UnregisterGifImage();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), "");
    // Registration is global to the process, so it is restored for whatever runs later.
    RegisterGifImage();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), "TGIFImage");
}

TEST(Model, MessageTable) {
    // The ids are fixed numbers that the lookup depends on. Entry 61097 is a format string: the
    // reader tests expect label 0x0B to come out as "0B", two digits in upper case.
    const std::pair<int, const char*> table[] = {
        {61092, "Неизвестная версия изображения GIF"},
        {61093, "Ошибка кодировки данных в формат GIF"},
        {61094, "Неверные данные в формате GIF"},
        {61095, "Размер кода GIF не принадлежит диапазону от 2 до 9"},
        {61096, "Неверное число цветов; должно быть степенью числа 2"},
        {61097, "Неопределенное расширение GIF: %.2x"},
        {61098, "Нет данных для записи в формате GIF"},
        {61099, "Невозможно изменить размер изображения GIF"},
        {61100, "CompuServe GIF Image"},
    };
    for (auto [id, text] : table)
        EXPECT_STREQ(GifMessage(id), text) << id;
}

TEST(Model, ColorsToBits) {
    for (int bits = 1; bits <= 8; ++bits)
        EXPECT_EQ(ColorsToBits(1 << bits), bits);
    // 1 is a power of two but would need 0 bits, and 512 would need 9; both fall outside the
    // accepted range of 2 to 256 colours.
    for (int bad : {0, 1, 3, 255, 512})
        EXPECT_THROW(ColorsToBits(bad), vcl::EInvalidGraphicOperation) << bad;
}

TEST(Model, ExtensionCopy) {
    TExtension a(ExtensionKind::ekComment);
    a.FixedPart[0] = 7;
    a.SubBlocks = std::make_unique<vcl::TStringList>();
    a.SubBlocks->Add("hello");
    TExtension b;
    b.Assign(&a);
    EXPECT_EQ(b.BlockKind, ExtensionKind::ekComment);
    EXPECT_EQ(b.FixedPart, a.FixedPart);
    ASSERT_NE(b.SubBlocks, nullptr);
    // The sub-blocks are copied deeply. Each extension owns its list through a unique_ptr, so a
    // shared list would be freed twice.
    EXPECT_NE(b.SubBlocks.get(), a.SubBlocks.get());
    EXPECT_EQ(b.SubBlocks->Items(), a.SubBlocks->Items());
    vcl::TStringList other;
    EXPECT_THROW(b.Assign(&other), vcl::EConvertError);
}

TEST(Model, UnsupportedWriterSaysSo) {
    auto img = Read(TwoFrames());
    vcl::TMemoryStream s;
    // The image has two frames, so the refusal is not about lacking data.
    EXPECT_THROW(img->SaveToStream(s), vcl::EInvalidGraphicOperation);
    EXPECT_THROW(img->WriteData(s), vcl::EInvalidGraphicOperation);
}

} // namespace
