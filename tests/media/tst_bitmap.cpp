/*
 * Checks how KorBitmap lays out, describes, owns, copies and moves its planes. The slots ending in
 * _data fill a table, and Qt Test runs the slot of the same name once for each row, handing over
 * the columns that QFETCH reads by name. Geometry and format tables are compared with literal
 * numbers, while the ownership tests compare plane addresses and bytes before and after a copy,
 * move or reset. The factory functions return raw pointers that the tests put straight into a
 * unique_ptr, so a failing check that leaves a slot early still frees the bitmap.
 */
#include "media/bitmap/korbitmap.h"

#include "tests/support/testmain.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Expected geometry of one plane. bytesPerRow and width are separate because neither follows from
// the other: a 1920 wide 4:2:0 chroma plane has 1920 bytes per row but 960 samples, and a packed
// BGR888 row of 3 pixels has 9 bytes and width 3.
struct PlaneShape
{
    int bytesPerRow;
    int rows;
    int width; // samples per row that the pixels use
};

// Tests the address only. A null pointer, which converts to 0 on the usual platforms, passes as
// well.
bool aligned64(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// Fills every plane byte with a pattern that differs per plane and position.
void fill(KorBitmap &bitmap)
{
    // The loops cover whole rows, including the bytes after the last used sample. The factor 7 is
    // odd, so values repeat only after 256 bytes, and each plane starts 31 higher: byte 40 of
    // plane 1 is 280 + 31 = 311, stored as 55.
    for (std::size_t i = 0; i < bitmap.planes.size(); ++i) {
        const KorBitmap::Plane &plane = bitmap.planes[i];
        const int bytes = plane.bytesPerRow * bitmap.planeHeight(int(i));
        for (int b = 0; b < bytes; ++b)
            plane.data[b] = std::uint8_t(b * 7 + int(i) * 31);
    }
}

// Deep copy of a whole plane with its row tails, so the result stays valid after the bitmap
// changes or goes away. Comparing two of these therefore also demands equal row lengths times
// rows.
QByteArray planeBytes(const KorBitmap &bitmap, int i)
{
    const KorBitmap::Plane &plane = bitmap.planes[std::size_t(i)];
    return QByteArray(reinterpret_cast<const char *>(plane.data), plane.bytesPerRow * bitmap.planeHeight(i));
}

} // namespace

// Lets addColumn and QFETCH carry the vector through Qt's meta-type system. The macro specializes
// a Qt template, so it has to stand at global scope, after PlaneShape and before the first use.
Q_DECLARE_METATYPE(std::vector<PlaneShape>)

class TestBitmap : public QObject
{
    Q_OBJECT

private slots:
    void createLaysOutPlanes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<std::vector<PlaneShape>>("shapes");

        using S = std::vector<PlaneShape>;
        // Chroma width is 1920 >> 1 = 960 samples, and the row takes twice that, 1920 bytes. Rows
        // are 1080 >> 1 = 540.
        QTest::newRow("4:2:0 1080p: chroma rows twice their samples") << 21 << 1920 << 1080
            << S{{1920, 1080, 1920}, {1920, 540, 960}, {1920, 540, 960}};
        // Here the two bytes per chroma position are both used: 1280 >> 1 = 640 pairs fill the
        // 1280 bytes, so width counts pairs and not bytes.
        QTest::newRow("NV12 720p: one interleaved chroma plane") << 31 << 1280 << 720
            << S{{1280, 720, 1280}, {1280, 360, 640}};
        // The doubling does not depend on subsampling: with a shift of 0 the chroma row is still 4
        // * 2 = 8 bytes.
        QTest::newRow("4:4:4 4x2: doubled chroma rows") << 23 << 4 << 2
            << S{{4, 2, 4}, {8, 2, 4}, {8, 2, 4}};
        // The shift drops the odd column and row: 5 >> 1 = 2 samples, 2 * 2 = 4 bytes, 2 rows.
        QTest::newRow("4:2:0 odd 5x5 truncates") << 21 << 5 << 5
            << S{{5, 5, 5}, {4, 2, 2}, {4, 2, 2}};
        QTest::newRow("4:2:2 16x8") << 22 << 16 << 8
            << S{{16, 8, 16}, {16, 8, 8}, {16, 8, 8}};
        // Both directions shift by 2: 16 >> 2 = 4 samples in 8 bytes, and 8 >> 2 = 2 rows.
        QTest::newRow("4:1:0 16x8") << 24 << 16 << 8
            << S{{16, 8, 16}, {8, 2, 4}, {8, 2, 4}};
        QTest::newRow("4:1:1 16x8") << 25 << 16 << 8
            << S{{16, 8, 16}, {8, 8, 4}, {8, 8, 4}};
        QTest::newRow("full-range 4:2:0 like video range") << 26 << 8 << 6
            << S{{8, 6, 8}, {8, 3, 4}, {8, 3, 4}};
        QTest::newRow("full-range 4:1:0") << 29 << 8 << 8
            << S{{8, 8, 8}, {4, 2, 2}, {4, 2, 2}};
        QTest::newRow("BGR888 3x2 packed") << 7 << 3 << 2 << S{{9, 2, 3}};
        QTest::newRow("BGRA8888 640x480") << 10 << 640 << 480 << S{{2560, 480, 640}};
        // Packed rows are width times pixel size without rounding up: 5 pixels of 16 bytes make
        // 80.
        QTest::newRow("float RGBA 5x3") << 15 << 5 << 3 << S{{80, 3, 5}};
        QTest::newRow("half RGB 5x3") << 16 << 5 << 3 << S{{30, 3, 5}};
        QTest::newRow("UYVY 6x2") << 19 << 6 << 2 << S{{12, 2, 6}};
        QTest::newRow("code 17, 8 bytes a pixel") << 17 << 2 << 2 << S{{16, 2, 2}};
        // A code without a pixel size still yields a bitmap with one plane, and that plane reports
        // 0 rows and width 0 although the bitmap itself keeps 8 x 8.
        QTest::newRow("Unknown has no pixels") << 0 << 8 << 8 << S{{0, 0, 0}};
        QTest::newRow("code 1 has no pixels") << 1 << 8 << 8 << S{{0, 0, 0}};
        QTest::newRow("code above 31 has no pixels") << 40 << 8 << 8 << S{{0, 0, 0}};
    }
    void createLaysOutPlanes()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(std::vector<PlaneShape>, shapes);

        std::unique_ptr<KorBitmap> bitmap(KorBitmap::create(KorBitmapFormat{format, width, height}));
        QVERIFY(bitmap);
        QCOMPARE(bitmap->format, format);
        QCOMPARE(bitmap->width, width);
        QCOMPARE(bitmap->height, height);
        QVERIFY(bitmap->ownsPixels());
        // Must come before the loop: QCOMPARE leaves the slot on a mismatch, so the indexing below
        // cannot run past a shorter plane list.
        QCOMPARE(int(bitmap->planes.size()), int(shapes.size()));
        for (int i = 0; i < int(shapes.size()); ++i) {
            const KorBitmap::Plane &plane = bitmap->planes[std::size_t(i)];
            QCOMPARE(plane.bytesPerRow, shapes[std::size_t(i)].bytesPerRow);
            QCOMPARE(bitmap->planeHeight(i), shapes[std::size_t(i)].rows);
            QCOMPARE(bitmap->planeWidth(i), shapes[std::size_t(i)].width);
            QVERIFY2(aligned64(plane.data), qPrintable(QStringLiteral("plane %1 not 64-byte aligned").arg(i)));
        }
        // Every byte of every plane is writable (a sanitizer build catches
        // planes smaller than their rows).
        fill(*bitmap);
    }

    void formatTables_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bytesPerPixel");
        QTest::addColumn<int>("planeCount");
        QTest::addColumn<int>("widthShift");
        QTest::addColumn<int>("heightShift");
        QTest::addColumn<QString>("name");

        struct Row { int format, bpp, planes, ws, hs; const char *name; };
        // Covers each code from -1 to 32, one step beyond both ends of the named range. A nullptr
        // name becomes a null QString, which Qt treats as equal to an empty one. The planar codes
        // 21 to 30 report 1 byte per pixel, but the two-plane code 31 reports 0.
        const Row rows[] = {
            {-1, 0, 1, 0, 0, nullptr}, {0, 0, 1, 0, 0, "Unknown"}, {1, 0, 1, 0, 0, nullptr},
            {2, 1, 1, 0, 0, "Luminance 8"}, {3, 2, 1, 0, 0, "Alpha 8 + Luminance 8"},
            {4, 1, 1, 0, 0, "Red 8"}, {5, 2, 1, 0, 0, "Red 8 + Green 8"},
            {6, 3, 1, 0, 0, "RGB888"}, {7, 3, 1, 0, 0, "BGR888"}, {8, 4, 1, 0, 0, "RGBA8888"},
            {9, 4, 1, 0, 0, "ARGB8888"}, {10, 4, 1, 0, 0, "BGRA8888"}, {11, 2, 1, 0, 0, "L16"},
            {12, 4, 1, 0, 0, nullptr}, {13, 8, 1, 0, 0, nullptr}, {14, 12, 1, 0, 0, nullptr},
            {15, 16, 1, 0, 0, nullptr}, {16, 6, 1, 0, 0, nullptr}, {17, 8, 1, 0, 0, nullptr},
            {18, 2, 1, 0, 0, nullptr}, {19, 2, 1, 0, 0, "UYVY"}, {20, 2, 1, 0, 0, "YUY2"},
            {21, 1, 3, 1, 1, "YUV420P"}, {22, 1, 3, 1, 0, "YUV422P"}, {23, 1, 3, 0, 0, "YUV444P"},
            {24, 1, 3, 2, 2, "YUV410P"}, {25, 1, 3, 2, 0, "YUV411P"}, {26, 1, 3, 1, 1, "YUVJ420P"},
            {27, 1, 3, 1, 0, "YUVJ422P"}, {28, 1, 3, 0, 0, "YUVJ444P"}, {29, 1, 3, 2, 2, "YUVJ410P"},
            {30, 1, 3, 2, 0, "YUVJ411P"}, {31, 0, 2, 1, 1, nullptr}, {32, 0, 1, 0, 0, nullptr},
        };
        for (const Row &r : rows) {
            // The temporary string behind qPrintable lives until the end of this statement, which
            // is enough because newRow copies the tag.
            QTest::newRow(qPrintable(QStringLiteral("code %1").arg(r.format)))
                << r.format << r.bpp << r.planes << r.ws << r.hs << QString::fromLatin1(r.name);
        }
    }
    void formatTables()
    {
        QFETCH(int, format);
        QFETCH(int, bytesPerPixel);
        QFETCH(int, planeCount);
        QFETCH(int, widthShift);
        QFETCH(int, heightShift);
        QFETCH(QString, name);

        QCOMPARE(KorBitmap::bytesPerPixel(format), bytesPerPixel);
        QCOMPARE(KorBitmap::planeCount(format), planeCount);
        // Plane 0 is never subsampled; planes 1 and 2 share one subsampling.
        QCOMPARE(KorBitmap::widthShift(format, 0), 0);
        QCOMPARE(KorBitmap::heightShift(format, 0), 0);
        // Both indexes are asked for every code, even where the bitmap has fewer planes. One-plane
        // codes answer 0, and code 31 answers 1 for plane 2 although it has only two planes.
        for (int plane : {1, 2}) {
            QCOMPARE(KorBitmap::widthShift(format, plane), widthShift);
            QCOMPARE(KorBitmap::heightShift(format, plane), heightShift);
        }
        QCOMPARE(QString::fromLatin1(KorBitmap::formatName(format)), name);
    }

    void planeKinds_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("wrapped");
        // Plane 3 does not exist in these bitmaps, so the last entry checks that an index past the
        // end gives 0 and is not an error.
        QTest::addColumn<QVector<int>>("kinds"); // planes 0 to 3

        QTest::newRow("YUV420P: three one-channel planes") << 21 << false << QVector<int>{1, 1, 1, 0};
        QTest::newRow("YUVJ411P: three one-channel planes") << 30 << false << QVector<int>{1, 1, 1, 0};
        QTest::newRow("NV12: luma, then two channels") << 31 << false << QVector<int>{1, 2, 0, 0};
        QTest::newRow("packed BGRA") << 10 << false << QVector<int>{0, 0, 0, 0};
        QTest::newRow("Luminance 8 is no planar plane") << 2 << false << QVector<int>{0, 0, 0, 0};
        // The kind depends on the planes actually present as well as on the code: the same format
        // has three one-channel planes when created, but just one when wrapped around a single
        // block.
        QTest::newRow("wrapped YUV420P has one plane") << 21 << true << QVector<int>{1, 0, 0, 0};
    }
    void planeKinds()
    {
        QFETCH(int, format);
        QFETCH(bool, wrapped);
        QFETCH(QVector<int>, kinds);

        // Declared before the bitmap so that it is destroyed after it. The wrapped plane needs 4 *
        // 4 = 16 of these 64 bytes.
        std::vector<std::uint8_t> memory(64);
        std::unique_ptr<KorBitmap> bitmap(wrapped ? KorBitmap::wrap(4, 4, format, 4, memory.data())
                                                  : KorBitmap::create(KorBitmapFormat{format, 4, 4}));
        for (int i = 0; i < kinds.size(); ++i)
            QCOMPARE(int(bitmap->planeKind(i)), kinds[i]);
        QCOMPARE(int(bitmap->planeKind(-1)), 0);
    }

    void createPackedRowLength_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<int>("expectedBytesPerRow");

        // A row length of 0 asks for the smallest one: 3 pixels * 3 bytes = 9. For code 31 the
        // pixel size is 0, so the same rule gives 0 bytes.
        QTest::newRow("BGR888 3x2 from the pixel size") << 7 << 0 << 9;
        // 16 is more than the 9 bytes needed, and must not be trimmed to them.
        QTest::newRow("explicit row length kept") << 7 << 16 << 16;
        QTest::newRow("NV12 has no packed size") << 31 << 0 << 0;
    }
    void createPackedRowLength()
    {
        QFETCH(int, format);
        QFETCH(int, bytesPerRow);
        QFETCH(int, expectedBytesPerRow);

        std::unique_ptr<KorBitmap> bitmap(KorBitmap::createPacked(3, 2, format, bytesPerRow));
        QCOMPARE(int(bitmap->planes.size()), 1);
        QCOMPARE(bitmap->planes[0].bytesPerRow, expectedBytesPerRow);
        QVERIFY(bitmap->ownsPixels());
        QVERIFY(aligned64(bitmap->planes[0].data));
    }

    void wrapDoesNotOwn()
    {
        // 3 pixels of 4 bytes make the 12-byte row, times 2 rows gives 24 bytes.
        std::vector<std::uint8_t> memory(4 * 3 * 2, 0x5A);
        std::unique_ptr<KorBitmap> wrapped(KorBitmap::wrap(3, 2, KorBitmap::BGRA8888, 12, memory.data()));
        QVERIFY(wrapped);
        QVERIFY(!wrapped->ownsPixels());
        QCOMPARE(int(wrapped->planes.size()), 1);
        QCOMPARE(wrapped->planes[0].data, memory.data());
        QCOMPARE(wrapped->planes[0].bytesPerRow, 12);

        // Destroying the wrap leaves the caller's memory alone.
        wrapped.reset();
        QCOMPARE(memory, std::vector<std::uint8_t>(24, 0x5A));
    }

    // A data pointer with row length 0 gives no bitmap at all, while a null pointer with row
    // length 0 gives a valid bitmap whose single plane has no data. Callers of wrap have to tell
    // these two results apart.
    void wrapRefusesDataWithoutRowLength()
    {
        std::uint8_t byte = 0;
        QVERIFY(!KorBitmap::wrap(1, 1, KorBitmap::Luminance8, 0, &byte));

        std::unique_ptr<KorBitmap> empty(KorBitmap::wrap(4, 4, KorBitmap::BGRA8888, 0, nullptr));
        QVERIFY(empty);
        QCOMPARE(int(empty->planes.size()), 1);
        QVERIFY(!empty->planes[0].data);
    }

    void copyOfWrapOwnsItsPixels()
    {
        // Five RGB888 pixels use 15 of the 20 bytes in a row, which leaves a 5-byte tail that the
        // copy has to carry over too.
        std::vector<std::uint8_t> memory(2 * 20);
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = std::uint8_t(i);
        std::unique_ptr<KorBitmap> wrapped(KorBitmap::wrap(5, 2, KorBitmap::RGB888, 20, memory.data()));

        KorBitmap copy(*wrapped);
        QVERIFY(copy.ownsPixels());
        QVERIFY(copy.planes[0].data != memory.data());
        QVERIFY(aligned64(copy.planes[0].data));
        QCOMPARE(copy.planes[0].bytesPerRow, 20);

        // Removes the wrap and zeroes its memory, so that a copy still sharing those bytes would
        // read 0 in place of the index.
        wrapped.reset();
        std::fill(memory.begin(), memory.end(), 0);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(int(copy.planes[0].data[i]), i);
    }

    void copyIsDeepForEveryPlane()
    {
        std::unique_ptr<KorBitmap> original(
            KorBitmap::create(KorBitmapFormat{KorBitmap::YUV420P, 6, 4, KorColourMatrix::BT709}));
        QCOMPARE(original->colourMatrix, KorColourMatrix::BT709);
        fill(*original);

        KorBitmap copy(*original);
        QCOMPARE(copy.colourMatrix, KorColourMatrix::BT709);
        QCOMPARE(int(copy.planes.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(copy.planes[std::size_t(i)].data != original->planes[std::size_t(i)].data);
            QVERIFY(aligned64(copy.planes[std::size_t(i)].data));
            QCOMPARE(planeBytes(copy, i), planeBytes(*original, i));
        }
        // Changes one byte in the last plane of the copy; the original must not follow.
        copy.planes[2].data[0] ^= 0xFF;
        QVERIFY(planeBytes(copy, 2) != planeBytes(*original, 2));

        // Assignment replaces a bitmap of another format and size entirely.
        KorBitmap assigned(KorBitmapFormat{KorBitmap::Luminance8, 1, 1}, {}, false);
        // The target starts with no planes and without ownership, and must end up owning three
        // planes of its own.
        assigned = *original;
        QCOMPARE(assigned.format, int(KorBitmap::YUV420P));
        QCOMPARE(assigned.colourMatrix, KorColourMatrix::BT709);
        QCOMPARE(assigned.width, 6);
        QVERIFY(assigned.ownsPixels());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(planeBytes(assigned, i), planeBytes(*original, i));
    }

    void moveTakesPlanesOver()
    {
        std::unique_ptr<KorBitmap> original(KorBitmap::create(KorBitmapFormat{KorBitmap::NV12, 4, 4}));
        // Remembered to prove that moving passes on the pointer and copies no pixels. The same
        // address is followed from original to moved, other and finally target.
        const std::uint8_t *luma = original->planes[0].data;

        KorBitmap moved(std::move(*original));
        QCOMPARE(moved.planes[0].data, luma);
        QVERIFY(moved.ownsPixels());
        // The moved-from bitmap must lose both its planes and its ownership; with either left
        // over, two objects would claim the same memory.
        QVERIFY(original->planes.empty());
        QVERIFY(!original->ownsPixels());
        original.reset(); // must not free the moved planes

        std::unique_ptr<KorBitmap> other16(KorBitmap::createPacked(4, 1, KorBitmap::BGRA8888, 0));
        KorBitmap other(std::move(*other16));
        // swap has to exchange format and planes together: other then holds the NV12 pixels and
        // moved the 4 x 1 BGRA ones.
        moved.swap(other);
        QCOMPARE(other.format, int(KorBitmap::NV12));
        QCOMPARE(other.planes[0].data, luma);
        QCOMPARE(moved.format, int(KorBitmap::BGRA8888));

        KorBitmap target(KorBitmapFormat{KorBitmap::Luminance8, 1, 1}, {}, false);
        target = std::move(other);
        QCOMPARE(target.planes[0].data, luma);
        QCOMPARE(target.width, 4);
        QVERIFY(other.planes.empty());
    }

    void takesGivenPlanesOver()
    {
        // A 4 x 4 NV12 frame needs 4 * 4 = 16 luma bytes and 4 * 2 = 8 chroma bytes. The vectors
        // keep ownership because the constructor gets false, and they outlive the bitmap declared
        // after them.
        std::vector<std::uint8_t> y(16), uv(8);
        KorBitmap bitmap(KorBitmapFormat{KorBitmap::NV12, 4, 4}, {{4, y.data()}, {4, uv.data()}}, false);
        QCOMPARE(bitmap.planes[1].data, uv.data());
        QCOMPARE(bitmap.planeHeight(1), 2);
        QCOMPARE(bitmap.planeWidth(1), 2);
        QVERIFY(!bitmap.ownsPixels());
    }
};

// The class with Q_OBJECT lives in a source file, so its generated meta-object code has to be
// included after the class.
KORVALITE_TEST_MAIN(TestBitmap)
#include "tst_bitmap.moc"
