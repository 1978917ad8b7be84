// Opening files into image windows (File > Open, drop, command line) and
// File > Save As: for every format a file made here is opened, checked,
// saved in each format its depth allows and opened again.
#include <lcms2.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QtTest>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "child_process.h"
#include "child_wait.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "documents/image_save.h"
#include "documents/open_image_dialog.h"
#include "documents/result_window.h"
#include "fifo_valve.h"
#include "file_size_limit.h"
#include "fixture_files.h"
#include "forged_raws.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMessageRAW.h"
#include "memory_exhaustion.h"
#include "odd_target_words.h"
#include "odd_targets.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "small_address_space.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "test_profiles.h"
#include "test_windows.h"
#include "typing_file_dialogs.h"
#include "vmbm.h"
#include "vmexr.h"

using vm::platform::MsgAnswer;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;
using vm::platform::testing::ShownBox;

namespace {

class TestMain : public frmMain {
public:
    using frmMain::OpenImageFile;
    using frmMain::OpenImageFiles;
};

QByteArray local(const QString& s) {
    return s.toLocal8Bit();
}

uint8_t sample8(int x, int y, int c) {
    return uint8_t((x * 9 + y * 5 + c * 80) & 0xFF);
}

// An LdrImage in red, green, blue order (as the writers take it).
std::vector<uint8_t> pattern(int32_t w, int32_t h, int32_t spp, int32_t bps, int32_t stride) {
    std::vector<uint8_t> pixels(size_t(bps / 8) * stride * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < spp; ++c) {
                const size_t i = size_t(y) * stride + size_t(x) * spp + c;
                if (bps == 8)
                    pixels[i] = sample8(x, y, c);
                else
                    reinterpret_cast<uint16_t*>(pixels.data())[i] = uint16_t(sample8(x, y, c) * 256 + 3);
            }
    return pixels;
}

std::array<int32_t, 40> cameraExif() {
    std::array<int32_t, 40> exif{};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 60;
    exif[VM_EXIF_FNUMBER_NUM] = 56;
    exif[VM_EXIF_FNUMBER_DEN] = 10;
    exif[VM_EXIF_ISO] = 400;
    return exif;
}

std::array<int32_t, VM_INFO_SLOTS> describe(int32_t w, int32_t h, int32_t spp, int32_t bps, int32_t icc) {
    std::array<int32_t, VM_INFO_SLOTS> info{};
    info[0] = w;
    info[1] = h;
    info[2] = spp;
    info[3] = bps;
    info[4] = 240;
    info[5] = 240;
    info[6] = icc;
    return info;
}

bool writeJpeg(const QString& path, int32_t w, int32_t h) {
    const QByteArray icc = srgbProfileBytes();
    const int32_t stride = 4 * ((3 * w + 3) / 4);
    auto info = describe(w, h, 3, 8, int32_t(icc.size()));
    const auto exif = cameraExif();
    return VMwritejpg(local(path).constData(), 95, info.data(), stride,
                      reinterpret_cast<const uint8_t*>(icc.constData()), exif.data(),
                      pattern(w, h, 3, 8, stride).data()) > 0 ||
           vmtest::failedToWrite(path, errno);
}

bool writeTiff(const QString& path, int32_t w, int32_t h, int32_t bps) {
    const QByteArray icc = srgbProfileBytes();
    const int32_t stride = 4 * ((3 * w + 3) / 4);
    auto info = describe(w, h, 3, bps, int32_t(icc.size()));
    const auto exif = cameraExif();
    const int32_t settings[16] = {};
    return buf2tif(pattern(w, h, 3, bps, stride).data(), info.data(), stride * bps / 8,
                   reinterpret_cast<const uint8_t*>(icc.constData()), exif.data(), 0, settings,
                   local(path).constData()) > 0 ||
           vmtest::failedToWrite(path, errno);
}

// A TIFF compressed with deflate, through libtiff.
bool writeZipTiff(const QString& path, int32_t w, int32_t h) {
    TIFF* tif = TIFFOpen(local(path).constData(), "w");
    if (!tif) return vmtest::failedToWrite(path, errno);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    std::vector<uint8_t> row(size_t(3) * w, 100);
    bool written = true;
    for (int32_t y = 0; y < h && written; ++y) written = TIFFWriteScanline(tif, row.data(), y) == 1;
    written = written && TIFFFlush(tif) == 1;
    const int error = errno;
    TIFFClose(tif);
    return written || vmtest::failedToWrite(path, error);
}

// An uncompressed 8-bit RGB PSD, channels stored one after another.
bool writePsd(const QString& path, int32_t w, int32_t h) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData("8BPS", 4);
    out << quint16(1);
    for (int i = 0; i < 6; ++i) out << quint8(0);
    out << quint16(3) << quint32(h) << quint32(w) << quint16(8) << quint16(3);
    out << quint32(0) << quint32(0) << quint32(0);  // colour mode, resources, layers
    out << quint16(0);                              // raw data
    for (int c = 0; c < 3; ++c)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) out << sample8(x, y, c);
    return vmtest::writeFixture(path, data);
}

// A 24-bit BMP; topDown stores the first row first (a negative height).
bool writeBmp(const QString& path, int32_t w, int32_t h, bool topDown) {
    const int32_t rowBytes = (3 * w + 3) / 4 * 4;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(54 + rowBytes * h) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(w) << qint32(topDown ? -h : h) << quint16(1) << quint16(24) << quint32(0)
        << quint32(rowBytes * h) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = topDown ? r : h - 1 - r;
        for (int32_t x = 0; x < w; ++x) out << sample8(x, y, 2) << sample8(x, y, 1) << sample8(x, y, 0);
        for (int32_t p = 3 * w; p < rowBytes; ++p) out << quint8(0);
    }
    return vmtest::writeFixture(path, data);
}

bool writeRadiance(const QString& path, int32_t w, int32_t h) {
    const auto exif = cameraExif();
    return vm_io_rgbe_write(local(path).constData(), w, h, exif.data(), 0, hdrtest::makeRgbe(w, h).data()) >
               0 ||
           vmtest::failedToWrite(path, errno);
}

// A little-endian TIFF of one 8-bit RGB strip that claims w x h pixels; as
// a camera RAW file it carries a DNG version tag as well.
bool writeClaimingTiff(const QString& path, quint32 w, quint32 h, bool dng) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("II*\0", 4);
    out << quint32(8);
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    QList<Entry> entries{{256, 4, 1, w},   {257, 4, 1, h},       {258, 3, 1, 8}, {259, 3, 1, 1},
                         {262, 3, 1, 2},   {273, 4, 1, 256},     {277, 3, 1, 3}, {278, 4, 1, h},
                         {279, 4, 1, 192}, {50706, 1, 4, 0x0401}};
    if (!dng) entries.removeLast();
    out << quint16(entries.size());
    for (const Entry& e : entries) out << e.tag << e.type << e.count << e.value;
    out << quint32(0);
    data.resize(256 + 192, '\x40');
    return vmtest::writeFixture(path, data);
}

// An RGB PSD header of three channels (version 2: the large-document
// format) with empty colour mode, resource and layer sections, its image
// data coded as code says (0 raw, 1 PackBits, 2 and 3 ZIP), and the data.
QByteArray codedPsd(quint16 version, quint32 width, quint32 height, quint16 bits, quint16 code,
                    const QByteArray& data) {
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData("8BPS", 4);
    out << version << quint32(0) << quint16(0) << quint16(3) << height << width << bits << quint16(3)
        << quint32(0) << quint32(0) << quint32(0) << code;
    return header + data;
}

// A 16-bit PSD of 4 x 2 pixels in PackBits, every row one literal run: a
// file whole as far as any probe can tell, in a coding its reader refuses.
QByteArray packBits16Psd() {
    QByteArray data;
    for (int row = 0; row < 2 * 3; ++row) data += QByteArray("\0\x09", 2);  // each row's packed length
    for (int row = 0; row < 2 * 3; ++row) data += '\x07' + QByteArray(8, '\x40');
    return codedPsd(1, 4, 2, 16, 1, data);
}

// Files whose headers claim what the file cannot be, or that are cut short,
// by name: "huge" claims an image far beyond any memory, "psb" and a name
// ending in ".psb" are a large-document PSD, "kurz" is a good file cut in
// half, "kopf" a Radiance header without pixels; "zip", "zip3" and "code9"
// are PSD files of 300 x 300 pixels whose 300 bytes of ZIP data (code 2, 3,
// or the code 9 of no coding) could expand to the image, "packbits16" a
// 16-bit PackBits PSD.
bool writeUnreadable(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    auto patched = [&](qint64 at, const QByteArray& bytes) { return vmtest::patchFixture(path, at, bytes); };
    auto bytesAt = [&](const QByteArray& what) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().indexOf(what) : -1;
    };
    auto written = [&](const QByteArray& bytes) { return vmtest::writeFixture(path, bytes); };
    if (name == "huge.jpg") {
        // The frame header's height and width, each 65500.
        const qint64 sof = writeJpeg(path, 16, 16) ? bytesAt("\xFF\xC0") : -1;
        return sof > 0 && patched(sof + 5, QByteArray("\xFF\xDC\xFF\xDC", 4));
    }
    if (name == "huge.hdr")
        return written("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 200000 +X 200000\n" +
                       QByteArray(1000, '\0'));
    if (name == "huge.exr") {
        const QByteArray rgbe(8 * 8 * 4, '\x80');
        if (vmexr_save(local(path).constData(), 8, 8, 3, reinterpret_cast<const uint8_t*>(rgbe.data())) <= 0)
            return vmtest::failedToWrite(path, errno);
        // The data window's largest corner, past the widest image the format opens.
        const qint64 box = bytesAt(QByteArray("dataWindow\0box2i\0", 17));
        QByteArray corner;
        QDataStream c(&corner, QIODevice::WriteOnly);
        c.setByteOrder(QDataStream::LittleEndian);
        c << qint32(1000000) << qint32(1000000);
        return box > 0 && patched(box + 17 + 4 + 8, corner);
    }
    if (name == "huge.tif") return writeClaimingTiff(path, 100000, 100000, false);
    if (name == "huge.dng") return writeClaimingTiff(path, 100000, 100000, true);
    if (name == "huge.psd" || name == "psb.psd" || name.endsWith(".psb", Qt::CaseInsensitive)) {
        // Within the format's side limit and, at 2.7 GB, within the memory
        // of many a machine, in 104 bytes; the large-document format is
        // another version.
        return written(codedPsd(name == "huge.psd" ? 1 : 2, 30000, 30000, 8, 0, QByteArray(64, '\0')));
    }
    if (name == "zip.psd" || name == "zip3.psd" || name == "code9.psd") {
        const quint16 code = name == "zip.psd" ? 2 : name == "zip3.psd" ? 3 : 9;
        return written(codedPsd(1, 300, 300, 8, code, QByteArray(300, '\0')));
    }
    if (name == "packbits16.psd") return written(packBits16Psd());
    if (name == "huge.bmp") {
        QByteArray header;
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("BM", 2);
        out << quint32(154) << quint32(0) << quint32(54) << quint32(40) << qint32(100000) << qint32(100000)
            << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835) << qint32(2835)
            << quint32(0) << quint32(0);
        return written(header + QByteArray(100, '\0'));
    }
    if (name == "kopf.hdr") return written("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30 +X 40\n");
    bool made = false;
    if (name == "kurz.jpg") made = writeJpeg(path, 300, 200);
    if (name == "kurz.hdr") made = writeRadiance(path, 300, 200);
    if (name == "kurz.exr")
        made = vmtest::copyFixture(qEnvironmentVariable("VM_TEST_DATA") + "/hdr/Desk_192.exr", path);
    if (!made) return false;
    QFile cut(path);
    if (cut.resize(cut.size() / 2)) return true;
    vmtest::failTest(("cannot cut " + path + " short: " + cut.errorString()).toStdString(), __FILE__,
                     __LINE__);
    return false;
}

// The pixel of an 8/16-bit window in red, green, blue order.
int sampleOf(const Form1& window, int x, int y, int c) {
    const size_t i = size_t(y) * window.rowStride + size_t(x) * window.spp + (window.spp == 3 ? 2 - c : 0);
    if (window.bps == 8) return window.SrcImage[i];
    return reinterpret_cast<const uint16_t*>(window.SrcImage.data())[i];
}

// Largest difference between two windows' samples, on the 8-bit scale.
int largestDifference(const Form1& a, const Form1& b) {
    int worst = 0;
    for (int y = 0; y < a.jMax; ++y)
        for (int x = 0; x < a.iMax; ++x)
            for (int c = 0; c < 3; ++c) {
                const int va = a.bps == 16 ? sampleOf(a, x, y, c) >> 8 : sampleOf(a, x, y, c);
                const int vb = b.bps == 16 ? sampleOf(b, x, y, c) >> 8 : sampleOf(b, x, y, c);
                worst = std::max(worst, std::abs(va - vb));
            }
    return worst;
}

// What a written file is, from its first bytes (and, for a TIFF, the bits of
// its samples): "jpg", "tif8", "tif16", "tif32", "bmp", "hdr", "exr".
QString writtenFormat(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    const QByteArray head = file.read(4);
    if (head.startsWith("\xFF\xD8")) return QStringLiteral("jpg");
    if (head.startsWith("BM")) return QStringLiteral("bmp");
    if (head.startsWith("#?")) return QStringLiteral("hdr");
    if (head == QByteArray("\x76\x2F\x31\x01", 4)) return QStringLiteral("exr");
    if (head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4)) {
        TIFF* tif = TIFFOpen(local(path).constData(), "r");
        if (!tif) return QStringLiteral("broken tif");
        uint16_t bits = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFClose(tif);
        return QStringLiteral("tif") + QString::number(bits);
    }
    return QStringLiteral("unknown");
}

// The reasons the boxes give.
const QString kEndsEarly = QStringLiteral("Die Datei lässt sich nicht lesen oder endet vorzeitig.");
const QString kDamagedOrUnknown =
    QStringLiteral("Die Datei ist beschädigt, oder ihr Format wird nicht unterstützt.");
const QString kTooLarge = QStringLiteral("Das Bild ist zu groß für den Arbeitsspeicher dieses Rechners.");
const QString kDamaged = QStringLiteral("Die Bilddaten sind unvollständig oder beschädigt.");
const QString kUnsupported = QStringLiteral("Diese Art von Bilddatei wird nicht unterstützt.");
const QString kNoImageName =
    QStringLiteral("Der Dateiname endet nicht auf die Endung eines Bildformats (wie .jpg oder .tif).");

// Image-file libraries whose TIFF reader finds no memory for the file.
class TiffsBeyondMemory : public RecordingImageFiles {
public:
    int32_t VMreadtif4dib(const QString&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          uint8_t*) override {
        throw std::bad_alloc();
    }
};

// Reads TIFF files as ever, after which memory runs out for the window
// being made: the first block it takes after the image fails (its picture
// takes no memory that grows with the image, so a small one), and every
// allocation after it, until the image read is given back.
constexpr size_t kPictureObjectBytes = 96;

class MemoryRunsOutAfterReadingTiffs : public RecordingImageFiles {
public:
    int32_t VMreadtif4dib(const QString& path, int32_t zero, int32_t width, int32_t height, int32_t rowStride,
                          int32_t spp, int32_t bps, uint8_t* buffer) override {
        const int32_t r = ImageFileLibraries::platformDefault().VMreadtif4dib(path, zero, width, height,
                                                                              rowStride, spp, bps, buffer);
        vmtest::exhaustMemoryAt(kPictureObjectBytes, buffer);
        return r;
    }
    ~MemoryRunsOutAfterReadingTiffs() override { vmtest::disarmMemoryExhaustion(); }
};

// The ways a photographer opens files: Datei > Öffnen, a drop, the command line.
void addWaysOfOpening() {
    QTest::addColumn<QString>("way");
    QTest::newRow("opened") << "menu";
    QTest::newRow("dropped") << "drop";
    QTest::newRow("command line") << "command line";
}

// Opens the files in the given way.
void openBy(const QString& way, TestMain& main, ScriptedFileDialogs& dialogs, const QStringList& files) {
    if (way == "menu") {
        dialogs.choose(files);
        const QString before = QDir::currentPath();
        main.mnuFileOpen_Click();
        QDir::setCurrent(before);
    } else if (way == "drop") {
        main.MDIForm_OLEDragDrop(files);
    } else {
        main.OpenImageFiles(files);
    }
}

}  // namespace

class OpenSaveTest : public QObject {
    Q_OBJECT

private:
    vmtest::TemporaryFolder dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Datei > Öffnen in a program of its own (the command line's open with
    // "--command-line" among the arguments): the texts of the boxes it
    // showed, and the figures it wrote ("limit", "room", "grown"). Its
    // address space is limited to 1 GB from its start when oneGigabyte is
    // set; "--headroom MB" among the arguments has it limit itself instead.
    void openInChild(const QStringList& arguments, bool oneGigabyte, QStringList& shown,
                     QMap<QByteArray, uint64_t>& figures) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir_.filePath("child-config"));
        child.setProcessEnvironment(environment);
        vmtest::endingWithTest(child, [oneGigabyte] {
            const rlimit limit = {rlim_t{1} << 30, rlim_t{1} << 30};
            if (oneGigabyte && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(97);
        });
        child.start(VM_OPEN_CHILD_PATH, arguments);
        VM_CHILD_WAITED(vmtest::finished(child), "the open did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QList<QByteArray> texts = child.readAllStandardOutput().split('\0');
        texts.removeLast();  // after the last box's end
        for (const QByteArray& text : texts) shown << QString::fromUtf8(text);
        for (const QByteArray& line : child.readAllStandardError().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && (words[0] == "limit" || words[0] == "room" || words[0] == "grown"))
                figures[words[0]] = words[1].toULongLong();
        }
    }
    void openInOneGigabyte(const QStringList& files, QStringList& shown) {
        QMap<QByteArray, uint64_t> figures;
        openInChild(files, true, shown, figures);
    }

    // Opens `count` photographs `width` pixels wide (2 : 3) from the command
    // line or through Datei > Öffnen, in a program of its own that leaves
    // itself 120 MB beyond what it takes, less than they take in windows:
    // the first opens, those that do not fit are named too large, and the
    // windows leave the program room for its user interface. Filled to the
    // last megabyte, the toolkit crashed making the box that names the
    // refused files.
    void roomLeftBesideWindows(bool commandLine, int width, int count) {
        if (vmtest::kSanitizer)
            QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
        QStringList arguments{"--headroom", "120"};
        if (commandLine) arguments << "--command-line";
        const QStringList files = photographs(width, count);
        QCOMPARE(files.size(), count);
        QStringList shown;
        QMap<QByteArray, uint64_t> figures;
        openInChild(arguments + files, false, shown, figures);
        // The interface's 64 MB, less what a window takes beside its image
        // (its picture at the zoom it shows).
        QVERIFY2(figures.value("room") >= (uint64_t{56} << 20),
                 qPrintable(QStringLiteral("the windows left the interface %1 MB")
                                .arg(double(figures.value("room")) / (1 << 20), 0, 'f', 1)));
        // The first opened; those that did not fit were named too large, the
        // last among them: in a box each when opened, in one box from the
        // command line.
        const QString refusals = shown.join(u'\n');
        const QString last = QStringLiteral("foto%1.jpg: ").arg(count - 1, 2, 10, QLatin1Char('0'));
        QVERIFY2(!refusals.contains("foto00.jpg") && refusals.contains(last + kTooLarge) &&
                     refusals.count(kTooLarge) == refusals.count(".jpg: "),
                 qPrintable(refusals));
        if (commandLine) QCOMPARE(shown.size(), 1);
    }

    // `count` equal JPEG photographs `width` pixels wide (2 : 3), foto00.jpg
    // on, in a folder of their own; written once for the rows that share
    // them. Empty when they could not be written.
    QStringList photographs(int width, int count) {
        const QDir folder(path(QStringLiteral("fotos-%1-%2").arg(width).arg(count)));
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << folder.filePath(QStringLiteral("foto%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        if (folder.exists()) return files;
        if (!folder.mkpath(".") || !writeJpeg(files[0], width, width * 2 / 3)) return {};
        for (int i = 1; i < count; ++i)
            if (!vmtest::copyFixture(files[0], files[i])) return {};
        return files;
    }

private slots:
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        vmtest::storeSetting(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterOpen"),
                             QStringLiteral("NO"));
        Module1::LastUsedFolder.clear();
        Module1::LastOpenFolder.clear();
        Module1::TifAsRawFlag = 0;
    }

    void eightAndSixteenBitFilesOpenAndSaveInEveryFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("metadata");  // EXIF and profile
        QTest::addColumn<int>("tolerance");  // of the source against the pattern
        QTest::newRow("JPEG") << "bild.jpg" << 8 << 240 << true << 24;
        QTest::newRow("TIFF 8") << "bild8.tif" << 8 << 240 << true << 0;
        QTest::newRow("TIFF 16") << "bild16.tif" << 16 << 240 << true << 0;
        QTest::newRow("PSD") << "bild.psd" << 8 << 0 << false << 0;
        QTest::newRow("BMP") << "bild.bmp" << 8 << 0 << false << 0;
        QTest::newRow("BMP top-down") << "oben.bmp" << 8 << 0 << false << 0;
    }
    // Several JPEG files opened at once are read side by side before their
    // windows open: every way of opening them gives each window the pixels,
    // size and caption it gets when its file is opened alone, and a broken
    // file among them is still reported where it stands.
    void jpegsOpenedTogetherEqualEachAlone_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("command line") << QStringLiteral("command line");
        QTest::newRow("drop") << QStringLiteral("drop");
        QTest::newRow("menu") << QStringLiteral("menu");
    }
    void jpegsOpenedTogetherEqualEachAlone() {
        QFETCH(QString, way);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        const QList<QSize> sizes = {{37, 21}, {64, 40}, {301, 7}};
        QStringList files;
        for (int k = 0; k < sizes.size(); ++k) {
            files << path(QStringLiteral("zusammen%1.jpg").arg(k));
            QVERIFY(writeJpeg(files.last(), sizes[k].width(), sizes[k].height()));
        }
        QVERIFY(vmtest::writeFixture(path("kaputt.jpg"), "\xFF\xD8 not a JPEG"));
        files.insert(1, path("kaputt.jpg"));

        TestMain together;
        if (way == "command line") {
            together.OpenImageFiles(files);
        } else if (way == "drop") {
            together.MDIForm_OLEDragDrop(files);
        } else {
            dialogs.choose(files);
            together.mnuFileOpen_Click();
        }
        QList<Form1*> opened;
        for (QMdiSubWindow* frame : together.mdiArea()->subWindowList())
            if (auto* w = qobject_cast<Form1*>(frame->widget())) opened << w;
        QCOMPARE(opened.size(), sizes.size());
        // Named once however it came; the command line names it after the others are open.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(
            boxes.shown[0].text.startsWith("Konnte die Datei nicht öffnen.kaputt.jpg\r\n\r\nkaputt.jpg: "));

        // What is read ahead is what a window reads for itself.
        const std::vector<Form1::ReadAhead> ahead = Form1::ReadJpegsAhead(files);
        QCOMPARE(ahead.size(), size_t(sizes.size()));
        for (int k = 0; k < sizes.size(); ++k) {
            TestMain alone;
            alone.OpenImageFile(files[k < 1 ? 0 : k + 1]);
            const Form1* expected = lastWindow<Form1>(alone);
            QVERIFY(expected);
            QCOMPARE(opened[k]->iMax, sizes[k].width());
            QCOMPARE(opened[k]->jMax, expected->jMax);
            QCOMPARE(opened[k]->rowStride, expected->rowStride);
            QVERIFY(opened[k]->SrcImage == expected->SrcImage);
            QCOMPARE(opened[k]->windowTitle(), expected->windowTitle());
            QCOMPARE(opened[k]->wImage, expected->wImage);
            QVERIFY(ahead[size_t(k)].pixels == expected->SrcImage);
        }
    }

    void eightAndSixteenBitFilesOpenAndSaveInEveryFormat() {
        QFETCH(QString, name);
        QFETCH(int, bps);
        QFETCH(int, resolution);
        QFETCH(bool, metadata);
        QFETCH(int, tolerance);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        const int32_t w = 37, h = 23;
        const QString file = path(name);
        if (name.endsWith(".jpg")) QVERIFY(writeJpeg(file, w, h));
        if (name.endsWith(".tif")) QVERIFY(writeTiff(file, w, h, bps));
        if (name.endsWith(".psd")) QVERIFY(writePsd(file, w, h));
        if (name.endsWith(".bmp")) QVERIFY(writeBmp(file, w, h, name.startsWith("oben")));

        main.OpenImageFile(file);
        Form1* source = lastWindow<Form1>(main);
        QVERIFY(source);
        QCOMPARE(source->iMax, w);
        QCOMPARE(source->jMax, h);
        QCOMPARE(source->spp, int16_t(3));
        QCOMPARE(source->bps, int16_t(bps));
        QCOMPARE(source->isResult, int16_t(0));
        QCOMPARE(source->xRes, resolution);
        QCOMPARE(source->windowTitle(), name + " | 100% | ");
        QCOMPARE(source->iccLength > 0, metadata);
        QCOMPARE(source->exif[VM_EXIF_ISO], metadata ? 400 : 0);
        QCOMPARE(Module1::LastOpenFolder, dir_.path() + "/");
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = sampleOf(*source, x, y, c);
                    const int expected = bps == 16 ? sample8(x, y, c) * 256 + 3 : sample8(x, y, c);
                    worst = std::max(worst, std::abs(v - expected));
                }
        QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));

        // Every format the depth allows, and back.
        const QStringList targets =
            bps == 16 ? QStringList{"aus16.tif", "aus8.tif"} : QStringList{"aus.jpg", "aus.tif", "aus.bmp"};
        for (int entry = 1; entry <= targets.size(); ++entry) {
            main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(source->parentWidget()));
            dialogs.choose({path(targets[entry - 1])}, entry);
            main.mnuFileSaveAs_Click();
            QVERIFY(source->DejaSauve);
            QCOMPARE(dialogs.saved.last().fileName, QFileInfo(name).completeBaseName());
            main.OpenImageFile(path(targets[entry - 1]));
            Form1* copy = lastWindow<Form1>(main);
            QVERIFY(copy && copy != source);
            QCOMPARE(copy->iMax, w);
            QCOMPARE(copy->jMax, h);
            const bool jpeg = targets[entry - 1].endsWith(".jpg");
            QVERIFY(largestDifference(*source, *copy) <= (jpeg ? 12 : 1));
            const bool tiff16 = bps == 16 && entry == 1;
            QCOMPARE(copy->bps, int16_t(tiff16 ? 16 : 8));
            if (tiff16) QVERIFY(copy->SrcImage == source->SrcImage);
            if (!targets[entry - 1].endsWith(".bmp")) {
                QCOMPARE(copy->xRes, resolution ? resolution : 300);  // no resolution is written as 300
                QCOMPARE(copy->iccLength, source->iccLength);
            }
            const bool keepsExif = jpeg || (targets[entry - 1] == "aus.tif") || tiff16;
            if (keepsExif) QCOMPARE(copy->exif[VM_EXIF_ISO], source->exif[VM_EXIF_ISO]);
        }
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void hdrFilesOpenAndSaveInEveryFormat() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeRadiance(path("szene.hdr"), 40, 30));
        const std::vector<uint8_t> rgbe = hdrtest::makeRgbe(40, 30);
        QVERIFY(vmexr_save(local(path("szene.exr")).constData(), 40, 30, 3, rgbe.data()) > 0 ||
                vmtest::failedToWrite(path("szene.exr"), errno));
        QVERIFY(fp_save(local(path("szene.tif")).constData(), 40, 30, rgbe.data()) > 0 ||
                vmtest::failedToWrite(path("szene.tif"), errno));
        for (const QString& name : QStringList{"szene.hdr", "szene.exr", "szene.tif"}) {
            main.MDIForm_OLEDragDrop({path(name)});
            frmHDRI* window = lastWindow<frmHDRI>(main);
            QVERIFY2(window, qPrintable(name));
            QCOMPARE(window->iMax, 40);
            QCOMPARE(window->bps, int16_t(32));
            QCOMPARE(window->windowTitle(), name + " | 100% | ");
            QCOMPARE(window->exif[VM_EXIF_ISO], name.endsWith(".hdr") ? 400 : 0);
        }
        frmHDRI* source = lastWindow<frmHDRI>(main);
        const QStringList targets{"aus.hdr", "zip.exr", "piz.exr", "aus.tif"};
        boxes.answer(MsgAnswer::Yes);  // the float-TIFF warning
        for (int entry = 1; entry <= 4; ++entry) {
            main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(source->parentWidget()));
            source->DejaSauve = false;
            dialogs.choose({path(targets[entry - 1])}, entry);
            main.mnuFileSaveAs_Click();
            QVERIFY(source->DejaSauve);
            main.OpenImageFile(path(targets[entry - 1]));
            frmHDRI* copy = lastWindow<frmHDRI>(main);
            QVERIFY(copy && copy != source);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double a = hdrtest::channel(source->pDecompData, 40, x, y, c);
                        const double b = hdrtest::channel(copy->pDecompData, 40, x, y, c);
                        QVERIFY(std::fabs(a - b) <= 0.01 * std::max(a, 1e-6));
                    }
        }
        QCOMPARE(dialogs.saved.size(), 4);  // one Save As each
        QCOMPARE(dialogs.saved.at(0).filters.size(), 4);
        QCOMPARE(boxes.shown.size(), 1);
        closeAll(main);
    }

    void rawOpensAsPseudoHdrWithItsNotice() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        ScriptedModal modal;
        modal.onShow(QStringLiteral("frmMessageRAW"), [](QDialog& dialog) {
            auto& notice = static_cast<frmMessageRAW&>(dialog);
            notice.chkShow->setChecked(true);
            notice.btnOK_Click();
        });
        TestMain main;
        const QString raw = QString::fromLocal8Bit(qgetenv("VM_TEST_DATA")) + "/raw/colorchart.dng";
        dialogs.choose({raw});
        main.mnuFileOpen_Click();
        frmHDRI* window = lastWindow<frmHDRI>(main);
        QVERIFY(window);
        QCOMPARE(window->isResult, int16_t(0));
        QVERIFY(window->exif[VM_EXIF_EXPTIME_DEN] == 10000);
        QVERIFY(window->windowTitle().startsWith("colorchart.dng | "));
        QCOMPARE(modal.shownNames, QStringList{"frmMessageRAW"});
        QCOMPARE(RegistrySetting::ReadRegString("MessageOpenSingleRAW", "Show"), QStringLiteral("NO"));
        dialogs.choose({raw});
        main.mnuFileOpen_Click();  // switched off now
        QCOMPARE(modal.shownNames.size(), 1);

        // Dropped, a RAW file gets the viewer instead of the notice.
        vmtest::storeSetting("MessageOpenSingleRAW", "Show", "");
        vmtest::storeSetting("HDRViewer", "ShowAfterOpen", "");
        main.MDIForm_OLEDragDrop({raw});
        QCOMPARE(modal.shownNames.size(), 1);
        QVERIFY(vm::platform::FormRegistry::instance().findByName("frmViewer"));
        QVERIFY(main.mnuViewer->isChecked());
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void tiffTakenAsRawOnlyWhenSwitchedOn() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        TestMain main;
        const QString raw = QString::fromLocal8Bit(qgetenv("VM_TEST_DATA")) + "/raw/colorchart.dng";
        QVERIFY(vmtest::copyFixture(raw, path("roh.tif")));
        QVERIFY(writeTiff(path("normal.tif"), 8, 8, 8));
        Module1::TifAsRawFlag = 1;
        main.OpenImageFile(path("roh.tif"));
        QVERIFY(lastWindow<frmHDRI>(main));
        main.OpenImageFile(path("normal.tif"));
        QVERIFY(lastWindow<Form1>(main));
        QVERIFY(boxes.shown.isEmpty());
        closeAll(main);
    }

    void refusalsAndSilentSkips() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        TestMain main;
        QVERIFY(writeZipTiff(path("zip.tif"), 8, 8));
        QVERIFY(vmtest::writeFixture(path("kaputt.jpg"), "not a jpeg"));
        QVERIFY(writeJpeg(path("gut.jpg"), 8, 8));
        QVERIFY(vmtest::copyFixture(path("gut.jpg"), path("gut.xyz")));

        main.OpenImageFile(path("zip.tif"));
        main.OpenImageFile(path("kaputt.jpg"));
        main.OpenImageFile(path("gut.xyz"));
        QCOMPARE(windowCount(main), 0);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(Module1::LastOpenFolder.isEmpty());  // nothing opened, nothing remembered

        main.MDIForm_OLEDragDrop({path("zip.tif"), path("gut.xyz"), path("kaputt.jpg"), path("gut.jpg")});
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.at(0).text,
                 QStringLiteral("Konnte ZIP komprimierte Datei nicht öffnen.zip.tif\r\n\r\n"
                                "Bitte benutzen Sie unkomprimierte Dateien."));
        QCOMPARE(boxes.shown.at(0).icon, vm::platform::MsgIcon::None);
        QCOMPARE(boxes.shown.at(0).title, Module1::kProductName);
        QCOMPARE(boxes.shown.at(1).text,
                 "Konnte die Datei nicht öffnen.kaputt.jpg\r\n\r\nkaputt.jpg: " + kDamagedOrUnknown);
        QCOMPARE(windowCount(main), 1);
        QCOMPARE(RegistrySetting::ReadRegString("General", "LastOpenDir"), dir_.path() + "/");
        closeAll(main);
    }

    // A file is what its extension says in any case of its letters, on
    // every way of opening: each opens its window, none is passed over.
    void extensionsInMixedCaseOpenOnEveryWay_data() { addWaysOfOpening(); }
    void extensionsInMixedCaseOpenOnEveryWay() {
        QFETCH(QString, way);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeJpeg(path("x.Jpg"), 8, 8));
        QVERIFY(writeTiff(path("y.Tiff"), 8, 8, 16));
        QVERIFY(writeRadiance(path("z.Hdr"), 8, 8));
        QVERIFY(writePsd(path("p.pSd"), 8, 8));
        QVERIFY(writeBmp(path("b.bMP"), 8, 8, false));
        QVERIFY(writeJpeg(path("j.JPeG"), 8, 8));
        const QStringList names{"x.Jpg", "y.Tiff", "z.Hdr", "p.pSd", "b.bMP", "j.JPeG"};
        QStringList chosen;
        for (const QString& name : names) chosen << path(name);
        openBy(way, main, dialogs, chosen);
        QVERIFY(boxes.shown.isEmpty());
        QStringList titles;
        for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
            titles << frame->widget()->windowTitle().section(u' ', 0, 0);
        QCOMPARE(titles, names);
        closeAll(main);
    }

    // However the file was named, on the command line or dropped, the folder
    // is stored as an absolute path.
    void openFolderIsStoredAbsolute_data() {
        QTest::addColumn<QString>("named");  // relative to the current folder
        QTest::addColumn<bool>("dropped");
        QTest::newRow("bare name") << "eins.jpg" << false;
        QTest::newRow("dot prefix") << "./eins.jpg" << false;
        QTest::newRow("dropped bare name") << "eins.jpg" << true;
    }
    void openFolderIsStoredAbsolute() {
        QFETCH(QString, named);
        QFETCH(bool, dropped);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        TestMain main;
        QVERIFY(writeJpeg(path("eins.jpg"), 8, 8));
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        if (dropped)
            main.MDIForm_OLEDragDrop({named});
        else
            main.OpenImageFile(named);
        QDir::setCurrent(before);
        QCOMPARE(windowCount(main), 1);
        const QString folder = RegistrySetting::ReadRegString("General", "LastOpenDir");
        QVERIFY2(QFileInfo(folder).isAbsolute(), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).canonicalFilePath(), QFileInfo(dir_.path()).canonicalFilePath());
        QCOMPARE(Module1::LastOpenFolder, folder);
        closeAll(main);
    }

    // A file the user opens that cannot be read is never dropped in silence,
    // nor named without a word of why: the box keeps its text and adds, on a
    // line of its own, the file and the reason, whichever reader refused it.
    void unreadableFilesAreExplained_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throughMenu");
        QTest::addColumn<QString>("expected");
        const QString cannotOpen = QStringLiteral("Konnte die Datei nicht öffnen.");
        auto refused = [&](const QString& name, const QString& reason) {
            return cannotOpen + name + "\r\n\r\n" + name + ": " + reason;
        };
        QTest::newRow("Radiance cut short, dropped")
            << "kurz.hdr" << false << "Error found on Open HDR.\r\n\r\nkurz.hdr: " + kEndsEarly;
        QTest::newRow("OpenEXR cut short, opened")
            << "kurz.exr" << true
            << "Error found on opening OpenEXR file.\r\n\r\nkurz.exr: " + kDamagedOrUnknown;
        QTest::newRow("JPEG cut short, opened")
            << "kurz.jpg" << true << refused("kurz.jpg", kDamagedOrUnknown);
        QTest::newRow("Radiance header only, dropped")
            << "kopf.hdr" << false << refused("kopf.hdr", kDamagedOrUnknown);
        QTest::newRow("JPEG claiming 65500 x 65500, opened")
            << "huge.jpg" << true << refused("huge.jpg", kDamagedOrUnknown);
        QTest::newRow("Radiance claiming 200000 x 200000, dropped")
            << "huge.hdr" << false << refused("huge.hdr", kDamagedOrUnknown);
        QTest::newRow("OpenEXR claiming a million square, opened")
            << "huge.exr" << true << refused("huge.exr", kDamagedOrUnknown);
        QTest::newRow("TIFF claiming 100000 x 100000, dropped")
            << "huge.tif" << false << refused("huge.tif", kDamagedOrUnknown);
        QTest::newRow("DNG claiming 100000 x 100000, opened")
            << "huge.dng" << true << refused("huge.dng", kDamagedOrUnknown);
        QTest::newRow("PSD claiming 30000 x 30000 in 104 bytes, dropped")
            << "huge.psd" << false << refused("huge.psd", kDamaged);
        QTest::newRow("PSB, opened") << "psb.psd" << true << refused("psb.psd", kDamagedOrUnknown);
        // Data its reader does not decode is refused by the probe, as any
        // other kind the libraries do not read.
        QTest::newRow("PSD with ZIP data, dropped")
            << "zip.psd" << false << refused("zip.psd", kDamagedOrUnknown);
        QTest::newRow("PSD with ZIP data and prediction, opened")
            << "zip3.psd" << true << refused("zip3.psd", kDamagedOrUnknown);
        QTest::newRow("PSD of an unknown coding, opened")
            << "code9.psd" << true << refused("code9.psd", kDamagedOrUnknown);
        QTest::newRow("16-bit PackBits PSD, dropped")
            << "packbits16.psd" << false << refused("packbits16.psd", kDamagedOrUnknown);
        // Named as what it is, the large-document PSD is refused before any reader.
        QTest::newRow("large-document PSD, opened")
            << "gross.psb" << true << refused("gross.psb", kUnsupported);
        QTest::newRow("large-document PSD in mixed case, opened")
            << "gross.pSb" << true << refused("gross.pSb", kUnsupported);
        QTest::newRow("large-document PSD, dropped")
            << "GROSS.PSB" << false << refused("GROSS.PSB", kUnsupported);
        // The bitmap reader's own text names no file.
        QTest::newRow("BMP claiming 100000 x 100000, dropped")
            << "huge.bmp" << false << cannotOpen + "\r\n\r\nhuge.bmp: " + kTooLarge;
    }
    void unreadableFilesAreExplained() {
        QFETCH(QString, name);
        QFETCH(bool, throughMenu);
        QFETCH(QString, expected);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        const QString file = path(name);
        QFile::remove(file);
        QVERIFY(writeUnreadable(file));
        if (throughMenu) {
            dialogs.choose({file});
            const QString before = QDir::currentPath();
            main.mnuFileOpen_Click();
            QDir::setCurrent(before);
        } else {
            main.MDIForm_OLEDragDrop({file});
        }
        QCOMPARE(windowCount(main), 0);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, expected);
        closeAll(main);
    }

    // Files given on the command line are refused without a box each, so the
    // start goes on; once all are tried, one box names every file the open
    // steps refused, with its reason (the readers' own boxes stay theirs).
    void commandLineNamesTheFilesItCouldNotOpen() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        TestMain main;
        const QStringList refused{"huge.jpg", "huge.hdr", "huge.exr",       "huge.tif",
                                  "psb.psd",  "zip.psd",  "packbits16.psd", "huge.dng"};
        QStringList files;
        for (const QString& name : refused) {
            QVERIFY2(writeUnreadable(path(name)), qPrintable(name));
            files << path(name);
        }
        QVERIFY(writeZipTiff(path("zip.tif"), 8, 8));
        QVERIFY(writeJpeg(path("gut.jpg"), 8, 8));
        QVERIFY(writeJpeg(path("notiz.xyz"), 8, 8));  // not an image type, whatever it holds
        QVERIFY(writeUnreadable(path("gross.psb")));
        files.insert(2, path("gut.jpg"));
        files << path("notiz.xyz") << path("zip.tif") << path("gross.psb");
        main.OpenImageFiles(files);
        QCOMPARE(windowCount(main), 1);
        QCOMPARE(boxes.shown.size(), 1);
        QString expected = "Konnte diese Dateien nicht öffnen:\r\n";
        for (const QString& name : refused) expected += "\r\n" + name + ": " + kDamagedOrUnknown;
        expected += "\r\nnotiz.xyz: " + kNoImageName;
        expected += QStringLiteral("\r\nzip.tif: ZIP komprimierte Dateien werden nicht unterstützt.");
        expected += "\r\ngross.psb: " + kUnsupported;
        QCOMPARE(boxes.shown[0].text, expected);
        QCOMPARE(boxes.shown[0].icon, vm::platform::MsgIcon::None);
        QCOMPARE(boxes.shown[0].title, Module1::kProductName);

        // One file alone reads as the open command's own box.
        main.OpenImageFiles({path("huge.tif")});
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[1].text, QStringLiteral("Konnte die Datei nicht öffnen.huge.tif\r\n\r\n"
                                                     "huge.tif: ") +
                                          kDamagedOrUnknown);
        // Nothing refused, nothing said.
        main.OpenImageFiles({path("gut.jpg")});
        QCOMPARE(boxes.shown.size(), 2);
        closeAll(main);
    }

    // A name given on the command line gets the answer Datei > Öffnen gives
    // it; among photographs that open, in the one box that names every file
    // the start could not open.
    void commandLineNamesGetTheAnswerOfTheOpenCommand_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        auto refusal = [](const QString& name) {
            return "Konnte die Datei nicht öffnen." + name + "\r\n\r\n" + name + ": " + kNoImageName;
        };
        QTest::newRow("no extension") << QStringList{"photo"} << refusal("photo");
        QTest::newRow("a text file") << QStringList{"notes.txt"} << refusal("notes.txt");
        QTest::newRow("among photographs")
            << QStringList{"photo", "gut.jpg", "notes.txt"}
            << "Konnte diese Dateien nicht öffnen:\r\n\r\nphoto: " + kNoImageName +
                   "\r\nnotes.txt: " + kNoImageName;
    }
    void commandLineNamesGetTheAnswerOfTheOpenCommand() {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeJpeg(path("photo"), 8, 8));  // a photograph, but not by its name
        QVERIFY(writeJpeg(path("gut.jpg"), 8, 8));
        QVERIFY(vmtest::writeFixture(path("notes.txt"), "Belichtung +2\n"));
        QStringList files;
        for (const QString& name : names) files << path(name);
        main.OpenImageFiles(files);
        QCOMPARE(windowCount(main), int(names.count("gut.jpg")));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, expected);
        if (names.size() == 1) {
            openBy("menu", main, dialogs, files);
            QCOMPARE(boxes.shown.size(), 2);
            QCOMPARE(boxes.shown[1].text, boxes.shown[0].text);
        }
        closeAll(main);
    }

    // A camera RAW file whose header claims more than the file holds (a DNG
    // of 546 bytes claiming 30000 x 30000 16-bit samples, and lossless JPEG
    // data of less than a bit a sample: 1.75 MB claiming 30000 x 30000, 376 KB
    // claiming 16000 x 12000) is refused at once with the reason other forged
    // files get, by Datei > Öffnen and from the command line, and the open
    // takes next to no memory. It runs in a program of its own under a 1 GB
    // address-space limit, so that a decoder believing the claim takes
    // nothing from the machine.
    void aRawFileClaimingMoreThanItHoldsIsRefusedAtOnce_data() {
        QTest::addColumn<bool>("commandLine");
        QTest::addColumn<int>("forged");  // the row of vmtest::forgedRaws()
        for (const bool commandLine : {false, true})
            for (int k = 0; k < int(vmtest::forgedRaws().size()); ++k)
                QTest::addRow("%s, %s", commandLine ? "command line" : "opened",
                              vmtest::forgedRaws()[size_t(k)].what)
                    << commandLine << k;
    }
    void aRawFileClaimingMoreThanItHoldsIsRefusedAtOnce() {
        QFETCH(bool, commandLine);
        QFETCH(int, forged);
        if (vmtest::kSanitizer)
            QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
        const QString file = path("gefälscht.dng");
        vmtest::writeForgedRaw(QFile::encodeName(file).toStdString(), vmtest::forgedRaws()[size_t(forged)]);
        QStringList arguments{file};
        if (commandLine) arguments.prepend("--command-line");
        QStringList shown;
        QMap<QByteArray, uint64_t> figures;
        openInChild(arguments, true, shown, figures);
        QCOMPARE(shown, QStringList{QStringLiteral("Konnte die Datei nicht öffnen.gefälscht.dng\r\n\r\n"
                                                   "gefälscht.dng: ") +
                                    kDamagedOrUnknown});
        QVERIFY(figures.contains("grown"));
        QVERIFY2(figures.value("grown") < (uint64_t{32} << 20),
                 qPrintable(QString::number(figures.value("grown"))));
    }

    // A photograph that does not fit into the memory the process may take
    // is refused with that reason on every way of opening, its window given
    // up; the files after it are still opened.
    void fileBeyondTheMemoryIsRefusedAsTooLarge_data() { addWaysOfOpening(); }
    void fileBeyondTheMemoryIsRefusedAsTooLarge() {
        QFETCH(QString, way);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TiffsBeyondMemory files;
        TestMain main;
        QVERIFY(writeTiff(path("gross.tif"), 60, 40, 16));
        QVERIFY(writeJpeg(path("klein.jpg"), 8, 8));
        const QStringList chosen{path("gross.tif"), path("klein.jpg")};
        openBy(way, main, dialogs, chosen);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("Konnte die Datei nicht öffnen.gross.tif\r\n\r\ngross.tif: ") + kTooLarge);
        QCOMPARE(windowCount(main), 1);
        QVERIFY(lastWindow<Form1>(main)->windowTitle().startsWith("klein.jpg"));
        closeAll(main);
    }

    // Memory that runs out once the window was added, while its image holds
    // what there was: the image is let go before the window is taken down,
    // the box names the file as too large, and the files after it open, on
    // every way of opening.
    void memoryRunningOutInAnAddedWindowGivesItUp_data() { addWaysOfOpening(); }
    void memoryRunningOutInAnAddedWindowGivesItUp() {
        QFETCH(QString, way);
        if (!vmtest::kMemoryCanRunOut) QSKIP("memory cannot be made to run out under ThreadSanitizer");
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        QVERIFY(writeTiff(path("gross.tif"), 600, 400, 16));
        QVERIFY(writeJpeg(path("klein.jpg"), 8, 8));
        TestMain main;
        MemoryRunsOutAfterReadingTiffs files;
        const QStringList chosen{path("gross.tif"), path("klein.jpg")};
        openBy(way, main, dialogs, chosen);
        QVERIFY(!vmtest::memoryExhausted());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("Konnte die Datei nicht öffnen.gross.tif\r\n\r\ngross.tif: ") + kTooLarge);
        QCOMPARE(windowCount(main), 1);
        QVERIFY(lastWindow<Form1>(main)->windowTitle().startsWith("klein.jpg"));
        closeAll(main);
    }

    // Where the process may take little memory, an OpenEXR file whose probe
    // finds it beyond that memory is refused by File > Open with the
    // too-large reason. The open runs in a program of its own under a 1 GB
    // address-space limit: 12000 x 12000 pixels need 576 MB as an HDR image.
    void fileBeyondTheAddressSpaceIsNamedTooLarge() {
        if (vmtest::kSanitizer)
            QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
        const QString file = path("weit.exr");
        vmtest::writeClaimingExr(local(file).toStdString(), 12000, 12000, 3, 0, 1000000);
        QStringList shown;
        openInOneGigabyte({file}, shown);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].endsWith(kTooLarge), qPrintable(shown[0]));
        QCOMPARE(shown[0],
                 QStringLiteral("Konnte die Datei nicht öffnen.weit.exr\r\n\r\nweit.exr: ") + kTooLarge);
    }

    // A Radiance file and a float TIFF whose probe finds room for their
    // image but whose reading runs out of memory (the image fits, its
    // picture beside it no more): File > Open names the too-large reason,
    // not a damaged file. The open runs in a program of its own that leaves
    // itself 240 MB of address space beyond what it takes: 8000 x 5000
    // pixels need 160 MB as an HDR image, which leaves the user interface
    // its 64 MB, and 120 MB more as its picture.
    void readingBeyondTheAddressSpaceIsNamedTooLarge_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::newRow("Radiance") << "weit.hdr"
                                  << "Error found on Open HDR.";
        QTest::newRow("float TIFF") << "weit.tif"
                                    << "Error found on Opening Floating Point TIFF file weit.tif";
    }
    void readingBeyondTheAddressSpaceIsNamedTooLarge() {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        if (vmtest::kSanitizer)
            QSKIP("the sanitizer ends the program where an allocation fails instead of throwing");
        const int32_t width = 8000, height = 5000;
        const QString file = path(name);
        if (name.endsWith(".hdr")) {
            // 0.5 everywhere: a few runs a row.
            const std::vector<uint8_t> grey(size_t(width) * height * 4, 128);
            const std::array<int32_t, 40> exif{};
            QVERIFY(vm_io_rgbe_write(local(file).constData(), width, height, exif.data(), 0, grey.data()) >
                        0 ||
                    vmtest::failedToWrite(file, errno));
        } else {
            // Zeros, in a sparse file.
            vmtest::writeClaimingTiff(local(file).toStdString(), width, height, 32, true, 0);
        }
        QStringList shown;
        QMap<QByteArray, uint64_t> figures;
        openInChild({"--headroom", "240", file}, false, shown, figures);
        // The probe finds room for the image: the reason comes from the reading.
        QVERIFY2(uint64_t(width) * height * 4 <= figures.value("limit") / 2,
                 qPrintable(QString::number(figures.value("limit"))));
        QCOMPARE(shown, QStringList{failure + "\r\n\r\n" + name + ": " + kTooLarge});
    }

    // Photographs that together need more address space than the program
    // may take: those that fit open, the others are refused as too large,
    // and the windows leave the program room for its user interface beside
    // them (roomLeftBesideWindows). Forty 1200 x 800 photographs (2.9 MB
    // each), and four of 4200 x 2800, each a good part of the room the
    // interface keeps: what a window takes is reckoned before it is made.
    // Each way and size has a function of its own, as each waits on a
    // program of its own: the test runner's limit counts a function's rows
    // together (tests/hang_guard.h).
    void openedWindowsLeaveRoomForTheInterface() { roomLeftBesideWindows(false, 1200, 40); }
    void windowsOfTheCommandLineLeaveRoomForTheInterface() { roomLeftBesideWindows(true, 1200, 40); }
    void largeOpenedWindowsLeaveRoomForTheInterface() { roomLeftBesideWindows(false, 4200, 4); }
    void largeWindowsOfTheCommandLineLeaveRoomForTheInterface() { roomLeftBesideWindows(true, 4200, 4); }

    // A PSD whose data its reader cannot decode is refused for its data
    // before anything is sized from its claim: on a machine too small for
    // the claim too, where it would otherwise be named too large after the
    // window took what it could. 30000 x 30000 pixels in 2.5 MB of ZIP data
    // (5 MB at 16 bits), which could expand that far.
    void psdDataTheReaderCannotDecodeIsRefusedBeforeItsClaim() {
        if (vmtest::kSanitizer)
            QSKIP("the sanitizer's shadow memory does not fit under an address-space limit");
        struct Forged {
            const char* name;
            quint16 bits, code;
        };
        const Forged forged[] = {
            {"zip.psd", 8, 2}, {"zip3.psd", 8, 3}, {"code9.psd", 8, 9}, {"zip16.psd", 16, 2}};
        QStringList files, expected;
        for (const Forged& f : forged) {
            const QString file = path(f.name);
            QVERIFY(vmtest::writeFixture(file, codedPsd(1, 30000, 30000, f.bits, f.code, {})));
            QVERIFY(QFile::resize(file,
                                  QFileInfo(file).size() + 2500000 * (f.bits / 8)));  // a hole reads as zeros
            files << file;
            expected << QStringLiteral("Konnte die Datei nicht öffnen.%1\r\n\r\n%1: ").arg(f.name) +
                            kDamagedOrUnknown;
        }
        QStringList shown;
        openInOneGigabyte(files, shown);
        QCOMPARE(shown, expected);
    }

    // A file that is no regular file is refused at once by every probe,
    // whatever its name says it is: a FIFO, whose open would wait for a
    // writer and hold the start before the main window is painted, and a
    // link to /dev/zero, which never ends.
    void filesThatAreNoRegularFilesAreRefusedAtOnce() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        TestMain main;
        const QStringList kinds{"hdr", "exr", "tif", "jpg", "psd", "bmp", "dng"};
        std::vector<std::unique_ptr<vmtest::FifoValve>> fifos;
        QStringList files;
        QString expected = "Konnte diese Dateien nicht öffnen:\r\n";
        for (const QString& kind : kinds) {
            fifos.push_back(std::make_unique<vmtest::FifoValve>(local(path("fifo." + kind)).toStdString()));
            QVERIFY(fifos.back()->made());
            QVERIFY(QFile::link("/dev/zero", path("zero." + kind)));
            files << path("fifo." + kind) << path("zero." + kind);
            for (const QString& name : {"fifo." + kind, "zero." + kind})
                expected += "\r\n" + name + ": " + kEndsEarly;
        }
        QVERIFY(writeJpeg(path("gut.jpg"), 8, 8));
        main.OpenImageFiles(files << path("gut.jpg"));
        for (const auto& fifo : fifos) QVERIFY2(!fifo->released(), fifo->path().c_str());
        QCOMPARE(windowCount(main), 1);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, expected);
        closeAll(main);
    }

    void failingHdrEndsTheSelection() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeJpeg(path("eins.jpg"), 8, 8));
        QVERIFY(writeRadiance(path("kurz.hdr"), 40, 30));
        QFile cut(path("kurz.hdr"));
        QVERIFY(cut.resize(cut.size() - 500));  // pixels missing
        QVERIFY(writeJpeg(path("drei.jpg"), 8, 8));
        vmtest::storeSetting("General", "LastOpenDir", "/vorher/");
        dialogs.choose({path("eins.jpg"), path("kurz.hdr"), path("drei.jpg")});
        const QString before = QDir::currentPath();
        main.mnuFileOpen_Click();
        QDir::setCurrent(before);
        QCOMPARE(windowCount(main), 1);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(
            boxes.shown.at(0).text.startsWith(QStringLiteral("Error found on Open HDR.\r\n\r\nkurz.hdr: ")));
        QCOMPARE(RegistrySetting::ReadRegString("General", "LastOpenDir"), QStringLiteral("/vorher/"));
        closeAll(main);
    }

    void severalFilesOpenByBareNames() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeJpeg(path("a.jpg"), 8, 8));
        QVERIFY(writeBmp(path("b.bmp"), 8, 8, false));
        dialogs.choose({path("a.jpg"), path("b.bmp")});
        const QString before = QDir::currentPath();
        main.mnuFileOpen_Click();
        QDir::setCurrent(before);
        QCOMPARE(windowCount(main), 2);
        QCOMPARE(Module1::LastOpenFolder, dir_.path());  // the dialog's folder, no trailing separator
        QCOMPARE(lastWindow<Form1>(main)->exif[VM_EXIF_ISO], 0);  // the BMP after a JPEG with EXIF
        QCOMPARE(dialogs.opened.at(0).filters.size(), 17);
        QVERIFY(dialogs.opened.at(0).multiSelect);
        closeAll(main);
    }

    void openDialogResults() {
        ScriptedFileDialogs dialogs;
        Class3 dialog;
        dialogs.choose({path("x.jpg")});
        QVERIFY(dialog.ShowDlgOpen(nullptr, 0));
        QCOMPARE(dialog.DlgFileCount(), int16_t(1));
        QCOMPARE(dialog.DlgFiles(0), path("x.jpg"));
        QVERIFY(dialog.DlgCurDir().isEmpty());
        dialogs.cancel();
        QVERIFY(!dialog.ShowDlgOpen(nullptr, 1));
        QCOMPARE(dialog.DlgFileCount(), int16_t(0));
        QCOMPARE(dialog.DlgFiles(0), path("x.jpg"));  // kept from the earlier choice
        QCOMPARE(dialogs.opened.at(1).title, QStringLiteral("Unterschiedlich belichtete Bilder laden"));
        QCOMPARE(dialogs.opened.at(1).filters.size(), 13);
        QVERIFY(dialogs.opened.at(1).filters.at(0).contains("*.psd"));
        QVERIFY(!dialogs.opened.at(1).filters.join(' ').contains("*.hdr"));
        Module1::LastOpenFolder = QStringLiteral("/zuletzt");
        dialogs.cancel();
        dialog.ShowDlgOpen(nullptr, 0);
        QCOMPARE(dialogs.opened.at(2).folder, QStringLiteral("/zuletzt"));
    }

    // The rows of both open dialogs that list JPEG or TIFF photographs list
    // them whatever the spelling of their extension.
    void openDialogRowsListEveryPhotograph_data() {
        QTest::addColumn<int>("dialogType");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("listed");
        const QStringList jpegs{"a.jpeg", "b.JPEG", "c.Jpeg", "d.jpg", "e.JPG", "f.jpe"};
        const QStringList tiffs{"g.tiff", "h.TIFF", "i.Tiff", "j.tif", "k.TIF"};
        for (int type : {0, 1}) {
            QTest::addRow("type %d, Alle Bildformate", type) << type << 1 << jpegs + tiffs;
            QTest::addRow("type %d, JPEG", type) << type << 2 << jpegs;
            QTest::addRow("type %d, TIFF", type) << type << 3 << tiffs;
        }
    }
    void openDialogRowsListEveryPhotograph() {
        QFETCH(int, dialogType);
        QFETCH(int, row);
        QFETCH(QStringList, listed);
        vmtest::TemporaryFolder folder;
        for (const char* name : {"a.jpeg", "b.JPEG", "c.Jpeg", "d.jpg", "e.JPG", "f.jpe", "g.tiff", "h.TIFF",
                                 "i.Tiff", "j.tif", "k.TIF", "q.PSB", "n.txt"})
            QVERIFY(vmtest::writeFixture(folder.filePath(name), {}));
        Module1::LastUsedFolder = folder.path();
        TypingFileDialogs dialogs(QStringLiteral("d.jpg"), row);
        Class3 dialog;
        QVERIFY(dialog.ShowDlgOpen(nullptr, dialogType));
        QCOMPARE(dialog.DlgFiles(0), folder.filePath("d.jpg"));
        QVERIFY2(dialogs.refusals.isEmpty(), qPrintable(dialogs.refusals.join("; ")));
        QCOMPARE(dialogs.listed, listed);
    }

    // Every Save As row of JPEG or TIFF lists the photographs a user may
    // mean to replace, whatever the spelling of their extension.
    void saveDialogRowsListEveryPhotograph_data() {
        QTest::addColumn<int>("bps");  // of the window saved
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("listed");
        const QStringList jpegs{"a.jpeg", "b.JPEG", "c.Jpeg", "d.jpg", "e.JPG", "f.jpe"};
        const QStringList tiffs{"g.tiff", "h.TIFF", "i.Tiff", "j.tif", "k.TIF"};
        QTest::newRow("8 bits, JPEG") << 8 << 1 << jpegs;
        QTest::newRow("8 bits, TIFF") << 8 << 2 << tiffs;
        QTest::newRow("16 bits, TIFF 16-bit mode") << 16 << 1 << tiffs;
        QTest::newRow("16 bits, TIFF 8-bit mode") << 16 << 2 << tiffs;
        QTest::newRow("HDR, Floating Point TIFF") << 32 << 4 << tiffs;
        // A blend's result window (bps -8 and -16) has a Save As of its own.
        QTest::newRow("8-bit result, JPEG") << -8 << 1 << jpegs;
        QTest::newRow("8-bit result, TIFF") << -8 << 2 << tiffs;
        QTest::newRow("16-bit result, TIFF 16-bit mode") << -16 << 1 << tiffs;
    }
    void saveDialogRowsListEveryPhotograph() {
        QFETCH(int, bps);
        QFETCH(int, row);
        QFETCH(QStringList, listed);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        boxes.answer(MsgAnswer::Yes);  // the float-TIFF warning
        TestMain main;
        ResultWindow result(QStringLiteral("Form5"), ResultWindow::SaveDepths::EightAndSixteen);
        if (bps < 0) {
            result.iMax = 12;
            result.jMax = 9;
            result.spp = 3;
            result.bps = int16_t(-bps);
            result.rowStride = 36;
            result.ResImage.assign(size_t(-bps / 8) * 36 * 9, 100);
            result.setWindowTitle(QStringLiteral("Ergebnis | 100% | "));
        } else {
            const QString source = path(bps == 32 ? "quelle.hdr" : "quelle.tif");
            QVERIFY(bps == 32 ? writeRadiance(source, 12, 9) : writeTiff(source, 12, 9, bps));
            main.OpenImageFile(source);
            QCOMPARE(windowCount(main), 1);
        }
        vmtest::TemporaryFolder folder;
        QVERIFY(atdialog::writeEveryPhotographSpelling(folder.path()));
        Module1::LastUsedFolder = folder.path();
        TypingFileDialogs dialogs(QStringLiteral("neu"), row);
        if (bps < 0)
            QVERIFY(result.SaveWindowImage());
        else
            main.mnuFileSaveAs_Click();
        QVERIFY2(dialogs.accepted, qPrintable(dialogs.refusals.join("; ")));
        QCOMPARE(dialogs.listed, listed);
        closeAll(main);
    }

    // Names typed together in Datei > Öffnen each open or get their
    // message, whether the filter in use lists them or not, whether they
    // carry a folder (this one or another), are hidden, missing or have no
    // image extension. A folder picked in the list is entered instead,
    // whatever stands in the name box. %here% and %other% stand for the
    // dialog's folder and another one.
    void typedNamesEachOpenOrGetTheirMessage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("picked");  // the list entry clicked after typing
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("refused");  // the name the dialog's own box names
        auto refusal = [](const QString& name, const QString& reason) {
            return "Konnte die Datei nicht öffnen." + name + "\r\n\r\n" + name + ": " + reason;
        };
        const QStringList psb{refusal("q.PSB", kUnsupported)};
        QTest::newRow("Alle Bildformate") << 1 << R"("x.Jpg" "a.jpeg" "q.PSB")"
                                          << "" << QStringList{"x.Jpg", "a.jpeg"} << psb << "";
        QTest::newRow("JPEG") << 2 << R"("x.Jpg" "a.jpeg" "q.PSB")"
                              << "" << QStringList{"x.Jpg", "a.jpeg"} << psb << "";
        QTest::newRow("TIFF, a JPEG typed first")
            << 3 << R"("a.jpeg" "t.tiff")"
            << "" << QStringList{"a.jpeg", "t.tiff"} << QStringList{} << "";
        QTest::newRow("one from a subfolder") << 1 << R"("x.Jpg" "unter/b.jpg")"
                                              << "" << QStringList{"x.Jpg", "b.jpg"} << QStringList{} << "";
        QTest::newRow("one from another folder, a large-document PSD")
            << 1 << R"("x.Jpg" "%other%/a.jpeg" "q.PSB")"
            << "" << QStringList{"x.Jpg", "a.jpeg"} << psb << "";
        QTest::newRow("TIFF, one from another folder, a missing one")
            << 3 << R"("t.tiff" "%other%/b.jpeg" "nope.jpg")"
            << "" << QStringList{} << QStringList{} << "nope.jpg";
        QTest::newRow("one with its own folder, a hidden one, two without an image extension")
            << 1 << R"("%here%/x.Jpg" ".versteckt.jpg" "noext" "notes.txt")"
            << "" << QStringList{"x.Jpg", ".versteckt.jpg"}
            << QStringList{refusal("noext", kNoImageName), refusal("notes.txt", kNoImageName)} << "";
        QTest::newRow("JPEG, one without an image extension alone")
            << 2 << "noext"
            << "" << QStringList{} << QStringList{refusal("noext", kNoImageName)} << "";
        QTest::newRow("two typed, a folder picked") << 1 << R"("x.Jpg" "a.jpeg")"
                                                    << "unter" << QStringList{} << QStringList{} << "";
    }
    void typedNamesEachOpenOrGetTheirMessage() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, picked);
        QFETCH(QStringList, opened);
        QFETCH(QStringList, boxes);
        QFETCH(QString, refused);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes shown;
        TestMain main;
        vmtest::TemporaryFolder folder, other;
        QVERIFY(QDir(folder.path()).mkdir("unter"));
        for (const char* name : {"x.Jpg", "a.jpeg", "unter/b.jpg", ".versteckt.jpg", "noext"})
            QVERIFY(writeJpeg(folder.filePath(name), 8, 8));
        for (const char* name : {"a.jpeg", "b.jpeg"}) QVERIFY(writeJpeg(other.filePath(name), 8, 8));
        QVERIFY(writeTiff(folder.filePath("t.tiff"), 8, 8, 8));
        for (const char* name : {"q.PSB", "notes.txt"})
            QVERIFY(vmtest::writeFixture(folder.filePath(name), {}));
        Module1::LastUsedFolder = folder.path();
        typed.replace("%here%", folder.path()).replace("%other%", other.path());
        TypingFileDialogs dialogs(typed, row, picked);
        const QString before = QDir::currentPath();
        main.mnuFileOpen_Click();
        QDir::setCurrent(before);
        const bool takes = refused.isEmpty() && picked.isEmpty();
        QCOMPARE(dialogs.accepted, takes);
        if (!refused.isEmpty()) {
            QCOMPARE(dialogs.refusals.size(), 1);
            QVERIFY2(dialogs.refusals[0].startsWith(refused + '\n'), qPrintable(dialogs.refusals[0]));
        } else {
            QVERIFY2(dialogs.refusals.isEmpty(), qPrintable(dialogs.refusals.join("; ")));
        }
        if (!picked.isEmpty()) QCOMPARE(dialogs.folderAtEnd, folder.filePath(picked));
        QStringList titles;
        for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
            titles << frame->widget()->windowTitle().section(u' ', 0, 0);
        QCOMPARE(titles, opened);
        QStringList texts;
        for (const ShownBox& box : shown.shown) texts << box.text;
        QCOMPARE(texts, boxes);
        closeAll(main);
    }

    void previewShowsSizeAndDepth() {
        QVERIFY(writeJpeg(path("vorschau.jpg"), 400, 300));
        QVERIFY(writeRadiance(path("vorschau.hdr"), 40, 30));
        frmPreview panel;
        panel.chkShowPreview->setChecked(true);
        panel.PreviewSelection("vorschau.jpg", dir_.path());
        QCOMPARE(panel.lblValWidth->text(), QStringLiteral("400"));
        QCOMPARE(panel.lblValHeight->text(), QStringLiteral("300"));
        QCOMPARE(panel.lblValDepth->text(), QStringLiteral("24-Bit"));
        QVERIFY(!panel.lblX->isHidden());
        QCOMPARE(panel.pctVignette->pixmap().size(), QSize(120, 90));
        panel.PreviewSelection("vorschau.hdr", dir_.path());
        QCOMPARE(panel.lblValDepth->text(), QStringLiteral("96-Bit"));
        QVERIFY(panel.pctVignette->pixmap().isNull());
        panel.PreviewSelection("fehlt.jpg", dir_.path());  // leaves the panel as it was
        QCOMPARE(panel.lblValWidth->text(), QStringLiteral("40"));
    }

    // Whatever the user types, the file is named after the format of the
    // filter in use, and an extension of another offered format chooses
    // that format; in every Save As of every window kind.
    void savedNameFollowsTheChosenFormat_data() {
        QTest::addColumn<QString>("window");  // whose Save As
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        struct Row {
            const char* window;
            int filter;
            const char* typed;
            const char* file;
            const char* format;
        };
        const Row rows[] = {
            {"image 8", 1, "out", "out.jpg", "jpg"},
            {"image 8", 2, "out", "out.tif", "tif8"},
            {"image 8", 3, "out", "out.bmp", "bmp"},
            {"image 8", 1, "out.bmp", "out.bmp", "bmp"},
            {"image 8", 3, "out.TIFF", "out.TIFF", "tif8"},
            {"image 8", 2, "out.v2", "out.v2.tif", "tif8"},
            {"image 16", 1, "out", "out.tif", "tif16"},
            {"image 16", 2, "out", "out.tif", "tif8"},
            {"image 16", 2, "out.jpg", "out.jpg.tif", "tif8"},
            {"hdr", 1, "out", "out.hdr", "hdr"},
            {"hdr", 2, "out", "out.exr", "exr"},
            {"hdr", 3, "out", "out.exr", "exr"},
            {"hdr", 4, "out", "out.tif", "tif32"},
            {"hdr", 1, "out.exr", "out.exr", "exr"},
            {"hdr", 4, "out.hdr", "out.hdr", "hdr"},
            {"hdr", 2, "out.tif", "out.tif", "tif32"},
            {"hdr closing", 4, "out", "out.tif", "tif32"},
            {"hdr closing", 1, "out.exr", "out.exr", "exr"},
            {"result 8", 3, "out", "out.bmp", "bmp"},
            {"result 8", 1, "out.tif", "out.tif", "tif8"},
            {"result 16", 1, "out", "out.tif", "tif16"},
        };
        for (const Row& r : rows)
            QTest::addRow("%s, filter %d, typed %s", r.window, r.filter, r.typed)
                << QString::fromLatin1(r.window) << r.filter << QString::fromLatin1(r.typed)
                << QString::fromLatin1(r.file) << QString::fromLatin1(r.format);
    }
    void savedNameFollowsTheChosenFormat() {
        QFETCH(QString, window);
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(QString, format);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;  // Yes to the float-TIFF warning
        ScriptedFileDialogs dialogs;
        TestMain main;
        vmtest::TemporaryFolder folder;
        const QString typedPath = folder.filePath(typed);
        dialogs.choose({typedPath}, filter);
        if (window.startsWith("image")) {
            const int bps = window.endsWith("16") ? 16 : 8;
            QVERIFY(writeTiff(path("quelle.tif"), 12, 9, bps));
            main.OpenImageFile(path("quelle.tif"));
            QVERIFY(lastWindow<Form1>(main));
            main.mnuFileSaveAs_Click();
            QVERIFY(lastWindow<Form1>(main)->DejaSauve);
        } else if (window.startsWith("hdr")) {
            QVERIFY(writeRadiance(path("quelle.hdr"), 12, 9));
            main.OpenImageFile(path("quelle.hdr"));
            frmHDRI* hdr = lastWindow<frmHDRI>(main);
            QVERIFY(hdr);
            hdr->DejaSauve = false;
            if (window == "hdr") {
                main.mnuFileSaveAs_Click();
            } else {
                boxes.answer(MsgAnswer::Yes);  // save before closing
                int16_t cancel = 0;
                hdr->Form_Unload(cancel);
                QCOMPARE(cancel, int16_t(0));
            }
            QVERIFY(hdr->DejaSauve);
        } else {
            const int16_t bps = window.endsWith("16") ? 16 : 8;
            ResultWindow result(QStringLiteral("Form5"), ResultWindow::SaveDepths::EightAndSixteen);
            result.iMax = 12;
            result.jMax = 9;
            result.spp = 3;
            result.bps = bps;
            result.rowStride = 36;
            result.ResImage.assign(size_t(bps / 8) * 36 * 9, 100);
            result.setWindowTitle(QStringLiteral("Ergebnis | 100% | "));
            QVERIFY(result.SaveWindowImage());
        }
        for (const ShownBox& box : boxes.shown) QVERIFY2(!box.text.startsWith("Error"), qPrintable(box.text));
        QCOMPARE(dialogs.saved.size(), 1);
        QCOMPARE(dialogs.saved[0].defaultSuffix,
                 vm::platform::filterSuffix(dialogs.saved[0].filters.at(dialogs.saved[0].filterIndex - 1)));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{file});
        QCOMPARE(writtenFormat(folder.filePath(file)), format);
        closeAll(main);
    }

    // A name completed with the format's extension never silently replaces
    // another file: the user is asked, and No shows the dialog again.
    void completedNameOfAnExistingFileIsAsked() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        vmtest::TemporaryFolder folder;
        QVERIFY(writeTiff(path("frage.tif"), 12, 9, 8));
        main.OpenImageFile(path("frage.tif"));
        QVERIFY(vmtest::writeFixture(folder.filePath("alt.bmp"), "keep"));
        dialogs.choose({folder.filePath("alt")}, 3);
        dialogs.choose({folder.filePath("neu")}, 3);
        boxes.answer(MsgAnswer::No);
        main.mnuFileSaveAs_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.contains("alt.bmp"));
        QCOMPARE(boxes.shown[0].buttons, vm::platform::MsgButtons::YesNo);
        QCOMPARE(dialogs.saved.size(), 2);
        QCOMPARE(dialogs.saved[1].fileName, QStringLiteral("alt"));
        QCOMPARE(dialogs.saved[1].filterIndex, 3);
        QCOMPARE(writtenFormat(folder.filePath("neu.bmp")), QStringLiteral("bmp"));
        QFile old(folder.filePath("alt.bmp"));
        QVERIFY(old.open(QIODevice::ReadOnly) && old.readAll() == "keep");
        closeAll(main);
    }

    // A write that fails says why, in the words of the batch's log, for
    // every writer Save As uses, and whether Speichern unter runs it or Yes
    // at the question before a window closes; the image stays unsaved, and
    // its window open.
    void failedSaveSaysWhy_data() {
        QTest::addColumn<QString>("window");  // whose image
        QTest::addColumn<QString>("road");    // Speichern unter, or the close question's Yes
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("blocked");  // how
        QTest::addColumn<QString>("cause");
        // A file size limit of nothing stands for a full disk.
        const QString full = "Datei zu groß für den Datenträger";
        QTest::newRow("JPEG, file too large") << "image"
                                              << "menu" << 1 << "out.jpg"
                                              << "size limit" << full;
        QTest::newRow("TIFF, file too large") << "image"
                                              << "menu" << 2 << "out.tif"
                                              << "size limit" << full;
        QTest::newRow("BMP, file too large") << "image"
                                             << "menu" << 3 << "out.bmp"
                                             << "size limit" << full;
        QTest::newRow("Radiance, file too large") << "hdr"
                                                  << "menu" << 1 << "out.hdr"
                                                  << "size limit" << full;
        QTest::newRow("OpenEXR, file too large") << "hdr"
                                                 << "menu" << 2 << "out.exr"
                                                 << "size limit" << full;
        QTest::newRow("blend result, JPEG, file too large") << "result"
                                                            << "menu" << 1 << "out.jpg"
                                                            << "size limit" << full;
        QTest::newRow("TIFF, protected folder") << "image"
                                                << "menu" << 2 << "out.tif"
                                                << "protected folder"
                                                << "Zielordner ist schreibgeschützt";
        QTest::newRow("Radiance, folder gone") << "hdr"
                                               << "menu" << 1 << "fehlt/out.hdr"
                                               << "none"
                                               << "Zielordner nicht vorhanden";
        QTest::newRow("closing a photograph, TIFF, file too large") << "image"
                                                                    << "close" << 2 << "out.tif"
                                                                    << "size limit" << full;
        QTest::newRow("closing a blend result, JPEG, file too large") << "result"
                                                                      << "close" << 1 << "out.jpg"
                                                                      << "size limit" << full;
        QTest::newRow("closing an HDR image, Radiance, file too large") << "hdr"
                                                                        << "close" << 1 << "out.hdr"
                                                                        << "size limit" << full;
    }
    void failedSaveSaysWhy() {
        QFETCH(QString, window);
        QFETCH(QString, road);
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(QString, blocked);
        QFETCH(QString, cause);
        if (blocked == "protected folder" && ::geteuid() == 0) QSKIP("root writes into a protected folder");
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        vmtest::TemporaryFolder folder;
        const QString target = folder.filePath(name);
        if (blocked == "protected folder")
            QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
        if (window == "image") {
            QVERIFY(writeTiff(path("quelle.tif"), 12, 9, 8));
            main.OpenImageFile(path("quelle.tif"));
        } else if (window == "hdr") {
            QVERIFY(writeRadiance(path("quelle.hdr"), 12, 9));
            main.OpenImageFile(path("quelle.hdr"));
        } else {
            auto* result =
                new ResultWindow(QStringLiteral("Form5"), ResultWindow::SaveDepths::EightAndSixteen);
            result->iMax = 12;
            result->jMax = 9;
            result->spp = 3;
            result->bps = 8;
            result->rowStride = 36;
            result->ResImage = pattern(12, 9, 3, 8, 36);
            result->setWindowTitle(QStringLiteral("Ergebnis | 100% | "));
            result->setUpDisplay();
            addChild(main, result);
        }
        auto* doc = dynamic_cast<ImageDocument*>(main.ActiveForm());
        QVERIFY(doc);
        doc->DejaSauve = false;  // as a step leaves it
        dialogs.choose({target}, filter);
        {
            std::optional<vmtest::FileSizeLimit> full;
            if (blocked == "size limit") QVERIFY(full.emplace(0).set());
            if (road == "menu") {
                main.mnuFileSaveAs_Click();
            } else {
                boxes.answer(MsgAnswer::Yes);
                main.mnuFileClose_Click();
            }
        }
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(dialogs.saved.size(), 1);
        QCOMPARE(boxes.shown.size(), road == "menu" ? 1 : 2);
        if (road == "close")
            QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\n")));
        // The HDR window's own Save As keeps its own first line.
        const QString failure = road == "close" && window == "hdr" ? "Error found on Saving HDR Image File."
                                                                   : "Error found on Save File.";
        QCOMPARE(boxes.shown.last().text, failure + "\r\n\r\n" + target + ": " + cause);
        QCOMPARE(boxes.shown.last().title, QStringLiteral("Velumetric Error"));
        QVERIFY(!doc->DejaSauve);
        QCOMPARE(main.ActiveForm(), dynamic_cast<QWidget*>(doc));
        const QStringList left =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& n : left) QVERIFY2(!n.startsWith(u'.'), qPrintable(n));  // no temporary file left
        closeAll(main);
    }

    // A save target that exists and is no file (a pipe, a socket, a device,
    // a folder, a link to one of these) is refused at once, before anything
    // is written, with the file and what stands there: a pipe is never
    // opened, so the window does not wait for another program to read it.
    // Speichern unter of a photograph as JPEG, and Yes at the question
    // before an HDR image's window closes (Radiance).
    void saveOntoWhatIsNoFileIsRefusedAtOnce_data() {
        QTest::addColumn<int>("kind");  // the row of vmtest::oddTargetCases()
        QTest::addColumn<QString>("road");
        const std::vector<vmtest::OddTargetCase>& cases = vmtest::oddTargetCases();
        for (int k = 0; k < int(cases.size()); ++k) {
            QTest::addRow("Speichern unter, %s", cases[size_t(k)].name) << k << "menu";
            QTest::addRow("closing an HDR image, %s", cases[size_t(k)].name) << k << "close";
        }
    }
    void saveOntoWhatIsNoFileIsRefusedAtOnce() {
        QFETCH(int, kind);
        QFETCH(QString, road);
        const vmtest::OddTargetCase& c = vmtest::oddTargetCases()[size_t(kind)];
        const bool menu = road == "menu";
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        vmtest::TemporaryFolder folder;
        const QString name = menu ? "out.jpg" : "out.hdr";
        const QString target = folder.filePath(name);
        const vmtest::OddTarget odd(QFile::encodeName(target).toStdString(), c);
        if (!odd.made()) QSKIP(odd.whyNotMade().c_str());
        if (menu) {
            QVERIFY(writeTiff(path("quelle.tif"), 12, 9, 8));
            main.OpenImageFile(path("quelle.tif"));
        } else {
            QVERIFY(writeRadiance(path("quelle.hdr"), 12, 9));
            main.OpenImageFile(path("quelle.hdr"));
        }
        auto* doc = dynamic_cast<ImageDocument*>(main.ActiveForm());
        QVERIFY(doc);
        doc->DejaSauve = false;  // as a step leaves it
        dialogs.choose({target}, 1);
        QElapsedTimer took;
        took.start();
        if (menu) {
            main.mnuFileSaveAs_Click();
        } else {
            boxes.answer(MsgAnswer::Yes);
            main.mnuFileClose_Click();
        }
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed()) + " ms"));
        QVERIFY2(!odd.waitedOn(), "the save opened the FIFO");
        QCOMPARE(boxes.shown.size(), menu ? 1 : 2);
        const QString failure = menu ? "Error found on Save File." : "Error found on Saving HDR Image File.";
        QCOMPARE(boxes.shown.last().text, failure + "\r\n\r\n" + target + ": " + vmtest::inTheWay(c));
        QVERIFY(!doc->DejaSauve);
        QCOMPARE(main.ActiveForm(), dynamic_cast<QWidget*>(doc));
        QVERIFY(odd.intact());
        QCOMPARE(QDir(folder.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{name});
        closeAll(main);
    }

    // On a read-only disk the disk is the reason a save failed, for a new
    // file and for one it would replace, whatever the file's own
    // permissions; a write-protected file on a writable disk has its
    // sentence of its own.
    void aReadOnlyDiskIsTheReasonASaveFailed_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("error");     // the writer's
        QTest::addColumn<QString>("text");  // %1: the file
        const QString disk = "Error found on Save File.\r\n\r\n%1: Datenträger ist schreibgeschützt";
        QTest::newRow("new file, read-only disk") << "new" << EROFS << disk;
        QTest::newRow("replaced file, read-only disk") << "replaced" << EROFS << disk;
        QTest::newRow("write-protected file, read-only disk") << "protected" << EROFS << disk;
        QTest::newRow("write-protected file, writable disk")
            << "protected" << EACCES << "Die Datei ist schreibgeschützt und wurde nicht ersetzt:\n%1";
    }
    void aReadOnlyDiskIsTheReasonASaveFailed() {
        QFETCH(QString, file);
        QFETCH(int, error);
        QFETCH(QString, text);
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        QVERIFY(writeTiff(path("quelle.tif"), 12, 9, 8));
        main.OpenImageFile(path("quelle.tif"));
        auto* doc = dynamic_cast<ImageDocument*>(main.ActiveForm());
        QVERIFY(doc);
        doc->DejaSauve = false;
        const QString target = path(file + ".tif");
        if (file != "new") {
            QFile::remove(target);  // an earlier row's, write-protected
            QVERIFY(vmtest::writeFixture(target, "keep"));
            if (file == "protected")
                QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        // The error number a writer leaves on a read-only disk, wherever the test runs.
        ImageSave::SaveAs saveAs;
        saveAs.write = [error](const QString&, int) {
            errno = error;
            return 0;
        };
        dialogs.choose({target}, 1);
        QVERIFY(!ImageSave::saveThroughDialog(&main, *doc, saveAs));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, text.arg(target));
        QVERIFY(!doc->DejaSauve);
        closeAll(main);
    }

    void saveAsWithoutImageAndFailedWrites() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        TestMain main;
        main.mnuFileSaveAs_Click();
        QCOMPARE(boxes.shown.at(0).text, QStringLiteral("There is no image to save."));
        QCOMPARE(boxes.shown.at(0).icon, vm::platform::MsgIcon::Information);

        QVERIFY(writeJpeg(path("s.jpg"), 8, 8));
        main.OpenImageFile(path("s.jpg"));
        Form1* window = lastWindow<Form1>(main);
        window->DejaSauve = false;
        dialogs.choose({dir_.path() + "/fehlt/s.tif"}, 2);
        main.mnuFileSaveAs_Click();
        QCOMPARE(boxes.shown.last().text, "Error found on Save File.\r\n\r\n" + dir_.path() +
                                              "/fehlt/s.tif: Zielordner nicht vorhanden");
        QVERIFY(!window->DejaSauve);
        QCOMPARE(Module1::LastUsedFolder, dir_.path() + "/");  // still the folder of the open
        // A write-protected file is left as it is, and the message says why.
        QVERIFY(vmtest::writeFixture(path("gesperrt.tif"), "keep"));
        QVERIFY(QFile::setPermissions(
            path("gesperrt.tif"), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        dialogs.choose({path("gesperrt.tif")}, 2);
        boxes.answer(MsgAnswer::Yes);
        main.mnuFileSaveAs_Click();
        QVERIFY(boxes.shown.last().text.contains(QStringLiteral("schreibgeschützt")));
        QVERIFY(boxes.shown.last().text.contains(QStringLiteral("gesperrt.tif")));
        QFile locked(path("gesperrt.tif"));
        QVERIFY(locked.open(QIODevice::ReadOnly) && locked.readAll() == "keep");
        locked.close();
        QVERIFY(!window->DejaSauve);
        const qsizetype shownBefore = boxes.shown.size();
        dialogs.cancel();
        main.mnuFileSaveAs_Click();
        QCOMPARE(boxes.shown.size(), shownBefore);
        vmtest::storeSetting("General", "Output8bitFormat", 1);
        dialogs.cancel();
        main.mnuFileSaveAs_Click();
        QCOMPARE(dialogs.saved.last().filterIndex, 2);
        QCOMPARE(dialogs.saved.last().defaultSuffix, QStringLiteral("tif"));
        closeAll(main);
    }
};

QTEST_MAIN(OpenSaveTest)
#include "open_save_test.moc"
