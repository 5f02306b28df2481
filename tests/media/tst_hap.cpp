/*
 * Runs Hap video frames through HapDecoderFrame and HapPixelBufferTexture and checks what comes
 * out. Whole clips made by HapTool are read with MovieReader, decoded, uploaded, read back from GL
 * and compared with the tool's own decoding within a tolerance. The parser tests instead build
 * packets byte by byte, and the texture tests build frames with madeFrame, which skips the parser
 * so that sizes, formats and data lengths may disagree. The texture tests share the GL context
 * held in m_gl, which has to be made current before a texture is created or used.
 */
#include "media/happixelbuffertexture.h"

#include "platform/avfoundation/hapframe.h"
#include "platform/avfoundation/moviereader.h"
#include "tests/media/haptool.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

// glext.h declares its entry points only if this is defined before the header is first read, so it
// stays above the GL includes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <snappy.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads level 0 of a texture as tightly packed RGBA bytes. Needs a current context, and width and
// height must be the texture's real size: GL writes the whole level, however small the buffer is.
// Leaves no texture bound.
QByteArray readTexture(unsigned name, int width, int height)
{
    glBindTexture(GL_TEXTURE_2D, name);
    // Were an alignment of 8 in force, rows with an odd number of pixels would be padded and run
    // past the buffer, which has no room for padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    QByteArray bytes(width * height * 4, '\0');
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// The largest channel difference, and where.
int largestDifference(const QByteArray &a, const QByteArray &b, int *at)
{
    // *at is written only when a difference is found, so the caller sets it beforehand. Just the
    // common length is compared; a difference in size has to be checked by the caller.
    int worst = 0;
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        // The bytes go through quint8 because char may be signed: 0xFF against 0x00 must count as
        // 255, not 1.
        const int difference = qAbs(int(quint8(a[i])) - int(quint8(b[i])));
        if (difference > worst) {
            worst = difference;
            *at = i;
        }
    }
    return worst;
}

// Appends one Hap section: header, then payload. The short header is a 3-byte little-endian length
// and the type; the long one is three zero bytes, the type and a 4-byte length. Sixteen bytes of
// type 0xAB start with 10 00 00 AB, or 00 00 00 AB 10 00 00 00 in the long form.
void appendSection(Bytes &out, unsigned type, const Bytes &payload, bool longHeader = false)
{
    const std::size_t n = payload.size();
    // A zero in the 3-byte length marks the long form, so an empty payload cannot use the short
    // header; neither can a length above 24 bits.
    if (longHeader || n > 0xFFFFFF || n == 0) {
        out.insert(out.end(), {0, 0, 0, std::uint8_t(type), std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                               std::uint8_t(n >> 24)});
    } else {
        out.insert(out.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(type)});
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

// Shifts fix the byte order whatever the host's: 8 becomes 08 00 00 00.
void appendLE32(Bytes &out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// Produces a raw snappy block, which begins with its uncompressed length.
Bytes snappyOf(const Bytes &in)
{
    std::string out;
    snappy::Compress(reinterpret_cast<const char *>(in.data()), in.size(), &out);
    return Bytes(out.begin(), out.end());
}

// A DXT1 image of 8x4 (two blocks): block bytes counted up.
Bytes twoBlocks()
{
    Bytes blocks(16);
    // Gives 1, 8, 15 and so on up to 106. No value repeats, so swapped or shifted blocks show up
    // in a byte comparison.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = std::uint8_t(i * 7 + 1);
    return blocks;
}

// A chunked DXT1 frame of two chunks (snappy, none) for 8x4, with the given
// tables: sizes and offsets as written, and an extra byte count.
Bytes chunkedFrame(std::vector<std::uint8_t> compressors, std::vector<std::uint32_t> sizes,
                   std::vector<std::uint32_t> offsets, const Bytes &data)
{
    // The tables are not checked against each other or against data, which lets the parser tests
    // write contradictory ones. The sizes are those of the chunks as stored, not as unpacked.
    Bytes instructions;
    appendSection(instructions, 0x02, compressors);
    Bytes sizeTable;
    for (std::uint32_t s : sizes)
        appendLE32(sizeTable, s);
    appendSection(instructions, 0x03, sizeTable);
    // Without offsets the 0x04 section is left out altogether, and the chunks are taken to follow
    // one another.
    if (!offsets.empty()) {
        Bytes offsetTable;
        for (std::uint32_t o : offsets)
            appendLE32(offsetTable, o);
        appendSection(instructions, 0x04, offsetTable);
    }
    Bytes payload;
    // The instructions come first in the payload; the chunk data follows with no header of its
    // own.
    appendSection(payload, 0x01, instructions);
    payload.insert(payload.end(), data.begin(), data.end());
    Bytes frame;
    appendSection(frame, 0xCB, payload, true);
    return frame;
}

// Builds a frame directly, without the parser. The byte count is independent of the dimensions and
// the format, so a test can ask for a length that does not fit them.
std::shared_ptr<HapDecoderFrame> madeFrame(int width, int height, int dxtWidth, int dxtHeight, std::uint32_t format,
                                           std::size_t bytes)
{
    Bytes data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = std::uint8_t(i * 31);
    return std::make_shared<HapDecoderFrame>(width, height, dxtWidth, dxtHeight, format, std::move(data));
}

} // namespace

// Qt Test runs the private slots in order of declaration; a slot ending in _data supplies the rows
// for the slot named without that ending.
class TestHap : public QObject
{
    Q_OBJECT

private:
    // Holds the generated clips and is deleted with them when the test object goes.
    QTemporaryDir m_dir;
    // The one GL context for the whole run. It has to outlive the textures, which are locals of
    // the tests.
    std::unique_ptr<GlFixture> m_gl;

private Q_SLOTS:
    // Runs once before the tests. A failure here keeps Qt Test from running them, so they may rely
    // on m_gl being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_gl = std::make_unique<GlFixture>();
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    }

    // Frees the context right after the last test instead of leaving it to the member destructors.
    void cleanupTestCase() { m_gl.reset(); }

    void readBackEqualsTheTool_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("compressor");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("frameType");
        QTest::addColumn<int>("tolerance");
        // In the frame type the high digit tells the storage (A none, B snappy, C chunked) and the
        // low digit the texture (B DXT1, E DXT5, F the Hap Q kind). Hap Q gets the wider
        // tolerance, as its colours also pass through the conversion.
        QTest::newRow("hap snappy") << "hap" << "snappy" << 1 << 0xBB << 2;
        QTest::newRow("hap none") << "hap" << "none" << 1 << 0xAB << 2;
        QTest::newRow("hap alpha snappy") << "hap_alpha" << "snappy" << 1 << 0xBE << 2;
        QTest::newRow("hap alpha none") << "hap_alpha" << "none" << 1 << 0xAE << 2;
        QTest::newRow("hap q snappy") << "hap_q" << "snappy" << 1 << 0xBF << 4;
        QTest::newRow("hap q none") << "hap_q" << "none" << 1 << 0xAF << 4;
        QTest::newRow("hap snappy in 4 chunks") << "hap" << "snappy" << 4 << 0xCB << 2;
        QTest::newRow("hap q snappy in 4 chunks") << "hap_q" << "snappy" << 4 << 0xCF << 4;
    }

    // Every frame of a clip goes through the parser and the texture and
    // reads back as the tool decodes it; Hap Q through the conversion pass.
    void readBackEqualsTheTool()
    {
        QFETCH(QString, format);
        QFETCH(QString, compressor);
        QFETCH(int, chunks);
        QFETCH(int, frameType);
        QFETCH(int, tolerance);
        // Both sides are multiples of 4, so the texture is exactly as large as the image and can
        // be compared without cropping.
        const int width = 128, height = 96;
        // Each row gets a file of its own, such as hap_q_snappy_4.mov.
        const QString path = m_dir.filePath(QString("%1_%2_%3.mov").arg(format, compressor).arg(chunks));
        QVERIFY(HapTool::makeClip(path, format, compressor, chunks, width, height, 0.5));
        const QByteArray tool = HapTool::decodeRgba(path);
        const int frameBytes = width * height * 4;
        // The tool returns the frames joined end to end, 128 * 96 * 4 = 49152 bytes each; a
        // remainder would mean a wrong size or pixel format.
        QVERIFY(!tool.isEmpty() && tool.size() % frameBytes == 0);

        MovieReader reader;
        QVERIFY2(reader.open(path.toStdString()), reader.error().c_str());
        QVERIFY(reader.videoTrack().hap);
        m_gl->makeCurrent();
        HapPixelBufferTexture texture;
        int frames = 0;
        Bytes packet;
        double time = 0.0;
        while (reader.readPacket(packet, &time)) {
            // Makes reading packet[3] valid. The type is the fourth byte in both header forms.
            QVERIFY(packet.size() > 8);
            QCOMPARE(int(packet[3]), frameType);
            std::string why;
            std::shared_ptr<HapDecoderFrame> frame =
                HapDecoderFrame::decode(packet.data(), packet.size(), width, height, &why);
            QVERIFY2(frame, why.c_str());
            texture.setDecodedFrame(frame);
            QVERIFY(texture.isValid());
            QCOMPARE(int(texture.width()), width);
            QCOMPARE(int(texture.textureWidth()), width);
            QVERIFY(texture.convertedTextureName() != 0);
            const QByteArray read = readTexture(texture.convertedTextureName(), width, height);
            // Checked before mid(), which would return a shorter array without complaint, and
            // largestDifference would then compare only that part.
            QVERIFY(frames * frameBytes + frameBytes <= tool.size());
            const QByteArray expected = tool.mid(frames * frameBytes, frameBytes);
            int at = 0;
            const int worst = largestDifference(read, expected, &at);
            // Turns the byte index into a pixel: byte 1000 is pixel 250, which at a width of 128
            // is column 122 of row 1.
            QVERIFY2(worst <= tolerance, qPrintable(QString("frame %1: byte %2 (pixel %3, %4) differs by %5")
                                                        .arg(frames).arg(at).arg(at / 4 % width).arg(at / 4 / width)
                                                        .arg(worst)));
            ++frames;
        }
        // The loop ends at the first packet that cannot be read, so this catches a reader that
        // stops before the tool's last frame.
        QCOMPARE(frames * frameBytes, tool.size());
        QVERIFY(frames >= 5);
    }

    void backingSizes_data()
    {
        QTest::addColumn<int>("dxtWidth");
        QTest::addColumn<int>("dxtHeight");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        // DXT1 takes half a byte per pixel: 1920 * 1080 / 2 = 1036800.
        QTest::newRow("1920x1080") << 1920 << 1080 << 1036800 << true << QString();
        QTest::newRow("1918 wide") << 1918 << 1080 << 1036800 << false
                                   << "\t\terr: width isn't a multiple of 4, bailing. HapPixelBufferTexture::setDecodedFrame";
        // The length is right for 1920 x 1082, so the height alone causes the refusal. The
        // expected message is the same as for the width.
        QTest::newRow("1082 high") << 1920 << 1082 << 1038720 << false
                                   << "\t\terr: width isn't a multiple of 4, bailing. HapPixelBufferTexture::setDecodedFrame";
        QTest::newRow("one byte short") << 1920 << 1080 << 1036799 << false
                                        << "\t\terr: new data length incorrect, 1036800 vs 1036799 in "
                                           "HapPixelBufferTexture::setDecodedFrame";
        // 65536 x 65536 DXT1 is 2^31 bytes: 0 in 32 bits would have passed.
        QTest::newRow("length past 32 bits") << 131072 << 65536 << 16 << false
                                             << "\t\terr: new data length incorrect, 4294967296 vs 16 in "
                                                "HapPixelBufferTexture::setDecodedFrame";
    }

    void backingSizes()
    {
        QFETCH(int, dxtWidth);
        QFETCH(int, dxtHeight);
        QFETCH(int, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        m_gl->makeCurrent();
        HapPixelBufferTexture texture;
        // A good frame first, 16 * 16 / 2 = 128 bytes, so that there is a texture name to lose or
        // keep.
        texture.setDecodedFrame(madeFrame(16, 16, 16, 16, HapPixelFormatRGB_DXT1, 128));
        QVERIFY(texture.isValid());
        const unsigned before = texture.textureName();
        LogCapture log;
        texture.setDecodedFrame(madeFrame(dxtWidth, dxtHeight, dxtWidth, dxtHeight, HapPixelFormatRGB_DXT1, bytes));
        QCOMPARE(texture.isValid(), valid);
        // A refused frame must not have caused a GL error either. GL holds an error until it is
        // asked for, so one left by earlier calls would also surface here.
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        if (valid) {
            QCOMPARE(int(texture.textureWidth()), dxtWidth);
            QCOMPARE(int(texture.textureHeight()), dxtHeight);
            // Asks GL for the allocated width instead of relying on what the texture object
            // reports.
            GLint w = 0;
            glBindTexture(GL_TEXTURE_2D, texture.textureName());
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            QCOMPARE(w, dxtWidth);
        } else {
            // After a refusal the getter reports 0 although the name is still held, as the next
            // good frame shows.
            QCOMPARE(texture.textureName(), 0u);
            QCOMPARE(texture.width(), 0u);
            QVERIFY2(log.contains("LOG: " + message), qPrintable(log.texts().join('\n')));
            // The name survives for the next good frame.
            texture.setDecodedFrame(madeFrame(16, 16, 16, 16, HapPixelFormatRGB_DXT1, 128));
            QCOMPARE(texture.textureName(), before);
        }
    }

    void formatsAndPrograms_data()
    {
        QTest::addColumn<quint32>("format");
        QTest::addColumn<unsigned>("internalFormat");
        QTest::addColumn<bool>("program");
        QTest::newRow("DXt1") << quint32(HapPixelFormatRGB_DXT1) << unsigned(GL_COMPRESSED_RGB_S3TC_DXT1_EXT) << false;
        QTest::newRow("DXT5") << quint32(HapPixelFormatRGBA_DXT5) << unsigned(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) << false;
        // Shares its GL format with DXT5; what sets it apart is the shader program.
        QTest::newRow("DYt5") << quint32(HapPixelFormatYCoCg_DXT5) << unsigned(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) << true;
        // The code with a capital T is not one of the known formats. An internal format of 0 marks
        // the row as one to be refused.
        QTest::newRow("unknown") << quint32(fourCharCode('D', 'X', 'T', '1')) << 0u << false;
    }

    void formatsAndPrograms()
    {
        QFETCH(quint32, format);
        QFETCH(unsigned, internalFormat);
        QFETCH(bool, program);
        m_gl->makeCurrent();
        HapPixelBufferTexture texture;
        LogCapture log;
        // An 8 x 8 image needs 64 bytes in the DXT5 formats but 32 in DXT1, so the DXT1 row also
        // shows that surplus data is accepted.
        texture.setDecodedFrame(madeFrame(8, 8, 8, 8, format, 64));
        QCOMPARE(texture.isValid(), internalFormat != 0);
        if (internalFormat == 0) {
            QVERIFY(log.contains("LOG: \t\terr: unrecognized pixel format in HapPixelBufferTexture::setDecodedFrame"));
            QCOMPARE(texture.shaderProgramObject(), 0u);
            return;
        }
        QCOMPARE(texture.internalFormat(), internalFormat);
        const unsigned shader = texture.shaderProgramObject();
        QCOMPARE(shader != 0, program);
        // Asking again must return the same program, not build another.
        if (program)
            QCOMPARE(texture.shaderProgramObject(), shader);
    }

    // A change of compressed format reallocates under a name of its own; the
    // same format keeps the name.
    void formatChangeGetsANewName()
    {
        m_gl->makeCurrent();
        HapPixelBufferTexture texture;
        texture.setDecodedFrame(madeFrame(8, 8, 8, 8, HapPixelFormatRGB_DXT1, 32));
        const unsigned first = texture.textureName();
        QVERIFY(first != 0);
        texture.setDecodedFrame(madeFrame(8, 8, 8, 8, HapPixelFormatRGB_DXT1, 32));
        QCOMPARE(texture.textureName(), first);
        texture.setDecodedFrame(madeFrame(8, 8, 8, 8, HapPixelFormatRGBA_DXT5, 64));
        QVERIFY(texture.textureName() != 0);
        // GL may hand out a deleted name again, so a different one is assured only if it is
        // generated before the old one is deleted.
        QVERIFY(texture.textureName() != first);
        // The old texture must be gone, not merely replaced.
        QVERIFY(!glIsTexture(first));
        QCOMPARE(texture.internalFormat(), unsigned(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    }

    // A null frame after a good one counts as a refusal: the texture turns invalid and its name
    // reads 0.
    void nullFrame()
    {
        m_gl->makeCurrent();
        HapPixelBufferTexture texture;
        texture.setDecodedFrame(madeFrame(8, 8, 8, 8, HapPixelFormatRGB_DXT1, 32));
        QVERIFY(texture.isValid());
        LogCapture log;
        texture.setDecodedFrame(nullptr);
        QVERIFY(!texture.isValid());
        QCOMPARE(texture.textureName(), 0u);
        QVERIFY(log.contains("LOG: \t\terr: decodedFrame nil, bailing. HapPixelBufferTexture::setDecodedFrame"));
    }

    // Frames written here, field by field: what the parser takes and what it
    // refuses.
    void parser_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("accepted");
        // The packets are parsed as 8 x 4 images, which need 16 bytes of DXT1. The accepted rows
        // store these same blocks in different ways.
        const Bytes blocks = twoBlocks();
        const Bytes firstHalf(blocks.begin(), blocks.begin() + 8);
        const Bytes secondHalf(blocks.begin() + 8, blocks.end());
        const Bytes firstSnappy = snappyOf(firstHalf);
        auto bytes = [](const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };
        // Takes the first part by value, so the shared blocks stay unchanged for later rows.
        auto joined = [](Bytes a, const Bytes &b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        Bytes plain;
        appendSection(plain, 0xAB, blocks);
        QTest::newRow("uncompressed") << bytes(plain) << true;
        Bytes plainLong;
        appendSection(plainLong, 0xAB, blocks, true);
        QTest::newRow("uncompressed, long header") << bytes(plainLong) << true;
        Bytes snappyFrame;
        appendSection(snappyFrame, 0xBB, snappyOf(blocks));
        QTest::newRow("snappy") << bytes(snappyFrame) << true;
        // The stored size of the first chunk, which the size table needs, not the 8 bytes it
        // unpacks to.
        const std::uint32_t s0 = std::uint32_t(firstSnappy.size());
        QTest::newRow("chunks, running offsets")
            << bytes(chunkedFrame({0x0B, 0x0A}, {s0, 8}, {}, joined(firstSnappy, secondHalf))) << true;
        // The offsets say where each chunk lies: the first is read at byte 8, the second at 0. The
        // output still follows the order of the tables.
        QTest::newRow("chunks stored out of order")
            << bytes(chunkedFrame({0x0B, 0x0A}, {s0, 8}, {8, 0}, joined(secondHalf, firstSnappy))) << true;
        QTest::newRow("chunks, offsets given")
            << bytes(chunkedFrame({0x0B, 0x0A}, {s0, 8}, {0, s0}, joined(firstSnappy, secondHalf))) << true;

        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("truncated header") << bytes(Bytes{16, 0}) << false;
        // The zero length announces an 8-byte header, but the packet ends after 5 bytes.
        QTest::newRow("truncated long header") << bytes(Bytes{0, 0, 0, 0xAB, 16}) << false;
        Bytes shortPayload = plain;
        shortPayload.pop_back();
        QTest::newRow("section longer than packet") << bytes(shortPayload) << false;
        // Announces 4294967295 bytes with none following. Adding the 8 header bytes in 32 bits
        // would wrap to 7 and seem to fit.
        Bytes huge{0, 0, 0, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF};
        QTest::newRow("4 GiB section") << bytes(huge) << false;
        Bytes shortTexture;
        appendSection(shortTexture, 0xAB, firstHalf);
        QTest::newRow("too little texture data") << bytes(shortTexture) << false;
        // 32 bytes are right for two BC7 blocks, so the refusal rests on the type and not on the
        // length.
        Bytes bc7;
        appendSection(bc7, 0xAC, Bytes(32));
        QTest::newRow("BC7 texture") << bytes(bc7) << false;
        Bytes unknownCompressor;
        appendSection(unknownCompressor, 0xDB, blocks);
        QTest::newRow("unknown compressor") << bytes(unknownCompressor) << false;
        // Valid snappy data, but it unpacks to 32 bytes where the texture holds 16.
        Bytes snappyTooLarge;
        appendSection(snappyTooLarge, 0xBB, snappyOf(joined(blocks, blocks)));
        QTest::newRow("snappy larger than texture") << bytes(snappyTooLarge) << false;
        // The stored length at the start still promises 16 bytes; the data ends too soon.
        Bytes snappyDamaged = snappyOf(blocks);
        snappyDamaged.resize(snappyDamaged.size() - 3);
        Bytes damagedFrame;
        appendSection(damagedFrame, 0xBB, snappyDamaged);
        QTest::newRow("snappy truncated") << bytes(damagedFrame) << false;
        // 8 + 9 = 17 bytes, one more than the 16 present.
        QTest::newRow("chunk sizes past data")
            << bytes(chunkedFrame({0x0A, 0x0A}, {8, 9}, {}, blocks)) << false;
        // 0xFFFFFFF8 + 8 is 0 in 32 bits, so a narrow sum would pass the bounds check.
        QTest::newRow("chunk offset past data")
            << bytes(chunkedFrame({0x0A, 0x0A}, {8, 8}, {0, 0xFFFFFFF8u}, blocks)) << false;
        QTest::newRow("more sizes than compressors")
            << bytes(chunkedFrame({0x0A}, {8, 8}, {}, blocks)) << false;
        QTest::newRow("offset count differs")
            << bytes(chunkedFrame({0x0A, 0x0A}, {8, 8}, {0}, blocks)) << false;
        // The tables agree with each other and with the data, yet yield only 8 of the 16 bytes.
        QTest::newRow("chunks short of texture") << bytes(chunkedFrame({0x0A}, {8}, {}, blocks)) << false;
        QTest::newRow("unknown chunk compressor")
            << bytes(chunkedFrame({0x0C, 0x0A}, {8, 8}, {}, blocks)) << false;
        // The payload starts with a section of type 0xAB where the 0x01 instructions belong.
        Bytes noInstructions;
        appendSection(noInstructions, 0xCB, plain);
        QTest::newRow("chunked without instructions") << bytes(noInstructions) << false;
        Bytes oddTable;
        {
            // Put together by hand because chunkedFrame can write only whole 4-byte sizes.
            Bytes instructions;
            appendSection(instructions, 0x02, Bytes{0x0A});
            appendSection(instructions, 0x03, Bytes{8, 0, 0});
            Bytes payload;
            appendSection(payload, 0x01, instructions);
            payload.insert(payload.end(), blocks.begin(), blocks.end());
            appendSection(oddTable, 0xCB, payload);
        }
        QTest::newRow("size table of 3 bytes") << bytes(oddTable) << false;
    }

    void parser()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, accepted);
        std::string why;
        std::unique_ptr<HapDecoderFrame> frame = HapDecoderFrame::decode(
            reinterpret_cast<const std::uint8_t *>(packet.constData()), std::size_t(packet.size()), 8, 4, &why);
        QCOMPARE(bool(frame), accepted);
        // A refusal must always give a reason, while an accepted packet leaves the string empty.
        if (!accepted) {
            QVERIFY(!why.empty());
            return;
        }
        QVERIFY2(why.empty(), why.c_str());
        QCOMPARE(frame->dxtPixelFormat(), HapPixelFormatRGB_DXT1);
        QCOMPARE(frame->dxtDataSize(), std::size_t(16));
        // However the packet was stored, the same 16 bytes have to come out.
        const Bytes blocks = twoBlocks();
        QVERIFY(std::memcmp(frame->dxtData(), blocks.data(), 16) == 0);
    }

    // Image sizes that are not whole blocks are backed by whole ones.
    void backingRoundsUp()
    {
        Bytes frameBytes;
        // 6 x 10 pixels round up to 8 x 12, that is 2 x 3 blocks of 16 bytes in DXT5: 96 bytes.
        appendSection(frameBytes, 0xAE, Bytes(16 * 2 * 3));
        std::string why;
        std::unique_ptr<HapDecoderFrame> frame = HapDecoderFrame::decode(frameBytes.data(), frameBytes.size(), 6, 10, &why);
        QVERIFY2(frame, why.c_str());
        QCOMPARE(frame->imgSize().width, 6.0);
        QCOMPARE(frame->dxtImgSize().width, 8.0);
        QCOMPARE(frame->dxtImgSize().height, 12.0);
        QVERIFY(!HapDecoderFrame::decode(frameBytes.data(), frameBytes.size(), 0, 10, &why));
        // 8 x 1048576 pixels would need 8388608 bytes; the packet holds 96.
        QVERIFY(!HapDecoderFrame::decode(frameBytes.data(), frameBytes.size(), 8, 1 << 20, &why));
    }
};

// The class is defined in a .cpp file, so the moc output is included at the end, where the full
// class is known.
KORVALITE_TEST_MAIN(TestHap)
#include "tst_hap.moc"
