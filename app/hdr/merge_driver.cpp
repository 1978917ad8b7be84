#include "merge_driver.h"

#include <QPointer>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "bracket_files.h"
#include "copy_gate.h"
#include "documents/Form1.h"
#include "documents/handed_over.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/large_buffers.h"
#include "frame/notice_boxes.h"
#include "merged_figures.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "vmtf.h"

namespace vm::hdr {

using namespace Module2;

namespace {

// The merge's channel-order argument: the stack holds red-green-blue,
// whatever the sources were.
constexpr int32_t kRedGreenBlue = 1;

// A source that cannot be read; the name is what the user is told.
struct ReadFailure {
    QString name;
};
// Anything else that ends the merge.
struct MergeFailure {};
// The window was closed while the merge ran.
struct Abandoned {};

// The geometry every source must have.
struct Bracket {
    int32_t W, H, S, B;
    size_t bytes() const { return size_t(W) * S * (B / 8) * H; }
};

// Reads one file into unpadded red-green-blue rows of the bracket's
// geometry at `into`, which has room for one byte more; readers refuse
// files of another size, depth or channel count. RAW files are converted
// with the white balance of the inputs, a grey point of the preview
// included. Returns true when the file was a converted RAW file.
bool readFile(const QString& path, const Bracket& g, const MergeInputs& in, uint8_t* into) {
    RawOptions options{};
    ProbeRecord probe{};
    const QByteArray native = nativePath(path);
    const int16_t code = bracketFileType(path, options, probe);
    int32_t r = -1;
    bool raw = false;
    if (code == kNotRecognised) {
        r = -1;
    } else if (code == kTiff) {
        r = VMreadtifflat(native.constData(), 0, g.W, g.H, g.S, g.B, into);
    } else if (code == kJpeg) {
        r = g.B == 8 ? VMreadjpgflat(native.constData(), into, g.W, g.H, g.S) : -1;
    } else if (code == kPsd) {
        r = psd_dim(native.constData(), probe.data());
        // PSD pixels always come as three samples.
        const bool fits = probe[VM_INFO_WIDTH] == g.W && probe[VM_INFO_HEIGHT] == g.H && g.S == 3;
        if (r == g.B)
            r = fits ? VMreadpsd(1, native.constData(), g.B, g.W, g.H, g.W * 3, probe[VM_INFO_CHANNELS],
                                 probe[VM_INFO_OFFSET_OR_BITS], into)
                     : -1;
        else
            r = -1;
    } else {
        r = probeRaw(path, options, probe);
        if (r >= 0) {
            // The converter writes 16-bit red, green, blue only.
            if (g.S != 3 || g.B != 16) throw ReadFailure{FileNameOf(path)};
            raw = true;
            // The probe's resolution and exposure slots are the converter's
            // grey point and multipliers.
            for (int slot = VM_INFO_XRES; slot <= VM_INFO_RAW_FNUMBER; ++slot) probe[slot] = 0;
            putGreyPoint(in, probe);
            r = raw_convert(native.constData(), VM_RAW_FULL_SIZE, in.valCC, in.valTemperature, probe.data(),
                            into);
        }
    }
    if (r < 0) throw ReadFailure{FileNameOf(path)};
    return raw;
}

// True for a file the RAW converter reads (its conversion has a status of its own).
bool isRawFile(const QString& path) {
    RawOptions options{};
    ProbeRecord probe{};
    const int16_t code = bracketFileType(path, options, probe);
    return code != kNotRecognised && code != kTiff && code != kJpeg && code != kPsd;
}

// Rows per band of the copies: small enough that every worker gets several,
// large enough that a band is worth a call.
constexpr int32_t kBandRows = 64;

int32_t bandsOf(int32_t rows) {
    return (rows + kBandRows - 1) / kBandRows;
}

// Byte mask of the given bytes of a 64-bit word (byte 0 the lowest).
constexpr uint64_t bytesOf(std::initializer_list<int> bytes) {
    uint64_t mask = 0;
    for (int b : bytes) mask |= uint64_t(0xFF) << (8 * b);
    return mask;
}

// Copies rows of 8-bit blue-green-red pixels as red-green-blue. Eight
// pixels are three 64-bit words whose bytes are moved with shifts and
// masks, which keeps the copy as fast as a plain one on every processor
// (byte shuffles need instructions a baseline build cannot assume).
void copyRowsSwapped(const uint8_t* from, size_t fromRowBytes, int32_t width, int32_t rows, uint8_t* to) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word masks count bytes from the lowest");
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = from + size_t(y) * fromRowBytes;
        uint8_t* d = to + size_t(y) * width * 3;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8, s += 24, d += 24) {
            uint64_t w0, w1, w2;
            std::memcpy(&w0, s, 8);
            std::memcpy(&w1, s + 8, 8);
            std::memcpy(&w2, s + 16, 8);
            // Byte i of the 24 trades places with byte i + 2 where i is a
            // multiple of 3; green (i + 1) stays.
            const uint64_t o0 = (w0 & bytesOf({1, 4, 7})) | ((w0 >> 16) & bytesOf({0, 3})) |
                                ((w0 << 16) & bytesOf({2, 5})) | ((w1 << 48) & bytesOf({6}));
            const uint64_t o1 = (w1 & bytesOf({2, 5})) | ((w0 >> 48) & bytesOf({0})) |
                                ((w1 >> 16) & bytesOf({1, 4})) | ((w1 << 16) & bytesOf({3, 6})) |
                                ((w2 << 48) & bytesOf({7}));
            const uint64_t o2 = (w2 & bytesOf({0, 3, 6})) | ((w1 >> 48) & bytesOf({1})) |
                                ((w2 >> 16) & bytesOf({2, 5})) | ((w2 << 16) & bytesOf({4, 7}));
            std::memcpy(d, &o0, 8);
            std::memcpy(d + 8, &o1, 8);
            std::memcpy(d + 16, &o2, 8);
        }
        for (; x < width; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
}

// The same for 16-bit samples, which the compiler vectorises as it is.
void copyRowsSwapped(const uint16_t* from, size_t fromRowSamples, int32_t width, int32_t rows, uint16_t* to) {
    for (int32_t y = 0; y < rows; ++y) {
        const uint16_t* s = from + size_t(y) * fromRowSamples;
        uint16_t* d = to + size_t(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
}

// Preparations given up while their work ran, until that work has ended
// (which it does once its bands under way have): their buffers reach the
// keeper at that end. A new preparation waits for them before it takes
// any, so that cancelling and choosing again, however fast, holds the
// memory of one preparation and the new one takes the buffers of the old.
class RetiredWork {
public:
    static RetiredWork& instance() {
        static RetiredWork r;
        return r;
    }
    // Also wakes the waiters: one given up itself waits no more.
    void add() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
        ended_.notify_all();
    }
    void remove() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        ended_.notify_all();
    }
    // From a preparation's work, whose gate is `own`: until it is given up
    // itself (and counted here, so waiting no more). A retired
    // preparation's work waits for nothing on the windows' thread, so any
    // thread may wait here.
    void waitForTheirEnd(const CopyGate& own) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ended_.wait_for(lock, kBandsBound, [&] { return running_ == 0 || own.stopped(); }))
            qWarning(
                "Merge preparation: %d cancelled preparation(s) still at work after %lld s; their "
                "buffers are no longer waited for",
                running_, static_cast<long long>(kBandsBound.count()));
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

// Copies the open windows' pixels into the stack, band by band on all
// cores. The windows hold blue-green-red and the merge reads red-green-blue
// from every source, so that one bracket gives one HDR image however it was
// loaded (the merge weighs the stack's slots, not colours): colour pixels
// change their order in this copy. It runs beside the windows, which are
// handed over meanwhile (HandedOver): none closes or changes under it.
// Returns false when the gate stopped the copy before its last band.
bool copyWindows(const QList<Form1*>& windows, const Bracket& g, uint8_t* stack, CopyGate* gate = nullptr) {
    const size_t n = g.bytes();
    const int32_t bands = bandsOf(g.H);
    const int32_t items = int32_t(windows.size()) * bands;
    const size_t rowBytes = size_t(g.W) * g.S * (g.B / 8);
    std::atomic<bool> stopped{false};
    vm::platform::onWorkerThreads(items, [&](int32_t worker, int32_t workers) {
        for (int32_t item = worker; item < items; item += workers) {
            if (gate && !gate->enter()) {
                stopped = true;
                return;
            }
            const Form1& w = *windows[item / bands];
            const int32_t y0 = (item % bands) * kBandRows;
            const int32_t rows = std::min(kBandRows, g.H - y0);
            const size_t sourceRow = size_t(w.rowStride) * (g.B / 8);
            uint8_t* to = stack + size_t(item / bands) * n + size_t(y0) * rowBytes;
            const uint8_t* from = w.SrcImage.data() + size_t(y0) * sourceRow;
            if (g.S == 3 && g.B == 8)
                copyRowsSwapped(from, sourceRow, g.W, rows, to);
            else if (g.S == 3)
                copyRowsSwapped(reinterpret_cast<const uint16_t*>(from), size_t(w.rowStride), g.W, rows,
                                reinterpret_cast<uint16_t*>(to));
            else if (w.rowStride == g.W * g.S)
                loadbuf(0, int32_t(rowBytes * rows), from, to);
            else
                loadrows(0, g.W, rows, w.rowStride, g.S, g.B, from, to);
            if (gate) gate->leave();
        }
    });
    return !stopped;
}

// Whether the geometry can be merged at all.
bool mergeable(const Bracket& g, int32_t K) {
    return K >= 2 && g.W > 0 && g.H > 0 && (g.S == 1 || g.S == 3) && (g.B == 8 || g.B == 16);
}

// The first K open windows, on the windows' thread: each window's pixels
// are copied with its own geometry, and one that no longer matches the
// bracket is refused by name.
QList<Form1*> bracketWindows(const Bracket& g, int32_t K) {
    const QList<Form1*> open = Form1::openWindows();
    QList<Form1*> windows;
    for (int32_t k = 0; k < K; ++k) {
        Form1* w = k < open.size() ? open[k] : nullptr;
        if (!w) throw MergeFailure{};
        const QString base = StripExtension(CaptionBase(w->windowTitle()));
        const int32_t ws = w->spp == 4 ? 3 : w->spp;
        const size_t needed = size_t(w->rowStride) * w->jMax * (w->bps / 8);
        if (w->iMax != g.W || w->jMax != g.H || ws != g.S || w->bps != g.B || w->rowStride < g.W * g.S ||
            w->SrcImage.size() < needed)
            throw ReadFailure{base};
        windows << w;
    }
    return windows;
}

size_t stackBytesOf(const Bracket& g, int32_t K) {
    // Every slot is written whole. The byte after the last slot takes the
    // one a reader may write past its slot (the next slot is read after it).
    return size_t(K) * g.bytes() + 1;
}

}  // namespace

struct MergePreparation::State {
    Bracket g{};
    int32_t K = 0;
    QList<Form1*> windows;  // merged from open windows: these, in order
    // Touched on the windows' thread only: the copy's end hands the windows
    // back from there, without its worker waiting for that thread.
    std::shared_ptr<HandedOver> handedOver = std::make_shared<HandedOver>();
    // Every band of the work passes it: stopped, the work takes and touches
    // nothing more.
    CopyGate copying;
    vm::Block stack;
    bool copied = false;  // the stack holds the windows' pixels
    QString name;         // of the windows' bracket, as chosen
    std::vector<uint8_t> image, picture;
    // The work's start and end, and whether the preparation was given up
    // while its work ran (retired): it then goes once its work has ended.
    std::mutex lifeMutex;
    bool begun = false, ended = false, retired = false;
    std::unique_ptr<vm::platform::StartedWork> work;

    // The work ends first (a retired state goes only once it has); what it
    // made is kept for the next merge, whatever became of this one.
    ~State() {
        work.reset();
        keepTheRest();
    }

    // The work on a worker: nothing for a preparation given up before it began.
    void run() {
        {
            std::lock_guard<std::mutex> lock(lifeMutex);
            if (retired) return;
            begun = true;
        }
        struct Ends {
            State& s;
            ~Ends() { s.end(); }
        } ends{*this};
        prepare();
    }

    // The stack (with the windows' copy), the image and the room for its
    // full-size rendering, every fresh page touched. Once the gate has
    // stopped (a cancel, or a merge given up) nothing more is taken or
    // touched: the step under way ends after its bands under way.
    void prepare() {
        try {
            // What a preparation cancelled a moment ago holds is this one's
            // to take once it has reached the keeper.
            RetiredWork::instance().waitForTheirEnd(copying);
            if (copying.stopped()) return;
            const size_t stackBytes = stackBytesOf(g, K);
            stack = vm::takeBlock(stackBytes);
            if (!windows.isEmpty()) {
                copied = copyWindows(windows, g, stack.get(), &copying);
                handBackLater();
                if (!copied) return;
            } else if (stack.fresh && !vm::firstTouch(stack.get(), stackBytes, copying)) {
                return;
            }
            stack.fresh = false;
            const size_t imageBytes = size_t(g.W) * g.H * 4;
            if (copying.stopped()) return;
            image = vm::takeImageBuffer(imageBytes);
            if (!vm::sizeImageBuffer(image, imageBytes, copying)) return;
            const int32_t stride = PaddedStride(3, g.W);
            if (copying.stopped()) return;
            picture = vm::takeRowsBuffer(size_t(g.H), size_t(stride), size_t(g.W) * 3);
            vm::sizeImageBuffer(picture, size_t(stride) * g.H, copying);
        } catch (...) {
            handBackLater();
            throw;
        }
    }

    // From the worker: the windows are handed back as soon as their thread turns.
    void handBackLater() {
        vm::platform::postToUiThread(nullptr, [held = handedOver] { held->takeBack(); });
    }

    // The work's last step. A retired preparation's buffers go to the
    // keeper here, on the worker, where the next preparation takes them;
    // the state goes on the windows' thread.
    void end() {
        bool goes = false;
        {
            std::lock_guard<std::mutex> lock(lifeMutex);
            ended = true;
            goes = retired;
        }
        if (!goes) return;
        keepTheRest();
        RetiredWork::instance().remove();
        vm::platform::postToUiThread(nullptr, [this] { delete this; });
    }

    // Waits for the preparation; what it could not make, the merge makes.
    void finish() {
        if (!work) return;
        try {
            work->finish();
        } catch (...) {
        }
    }

    // Lets go of the windows however the merge ends, from the merge's
    // worker: the copy stops between two bands, and once those under way
    // have ended the windows are theirs again. A merge given up early must
    // not leave its photographs held until the command that began it
    // returns, or the program's end could not close them. Bands that do not
    // end in time are told; the copy's own end gives the windows back then.
    void letGo() {
        if (copying.stop(CopyGate::kWaitForBands))
            vm::platform::onUiThread([this] { handedOver->takeBack(); });
    }

    // On the windows' thread, in place of waiting for the work: no further
    // band starts and nothing more is taken. True when the work still runs:
    // this then goes once it has ended.
    bool retire() {
        copying.stop(CopyGate::kDoNotWait);
        std::lock_guard<std::mutex> lock(lifeMutex);
        retired = true;
        const bool running = work && begun && !ended;
        if (running) RetiredWork::instance().add();
        return running;
    }

    // Keeps what the merge left.
    void keepTheRest() {
        vm::keepBlock(std::move(stack));
        vm::keepImageBuffer(std::move(image));
        vm::keepImageBuffer(std::move(picture));
    }
};

MergePreparation::MergePreparation(const MergeInputs& in) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.g = Bracket{in.iMax, in.jMax, in.spp == 4 ? 3 : in.spp, in.bps};
    s.K = in.Kmax;
    if (!mergeable(s.g, s.K)) return;
    if (in.loadFromFile != 1) {
        s.name = BracketName(in);
        try {
            s.windows = bracketWindows(s.g, s.K);
        } catch (...) {
            s.windows.clear();  // the merge finds it again, and tells
        }
        s.handedOver->hold(s.windows);
    }
    s.work = std::make_unique<vm::platform::StartedWork>([&s] { s.run(); });
}

MergePreparation::~MergePreparation() {
    // Merged, or given up (Abbrechen): the window's thread does not wait for
    // work that still runs. Its windows come back, and its buffers go to the
    // keeper, as soon as its bands under way have ended.
    if (state_->retire()) state_.release();
}

namespace {

// Reads the files into their slots of the stack side by side, a file a
// worker at a time; RAW conversions, each with its status, one at a time.
// Before it starts a file a worker makes sure that the window is still open
// (stillOpen throws Abandoned otherwise), so a window closed meanwhile reads
// no further file. A file that cannot be read stops the files after it, not
// those before it: the failure told is that of the first such file, as when
// they were read in turn. Returns true when a RAW file was converted.
bool readFiles(const MergeInputs& in, const Bracket& g, uint8_t* stack,
               const std::function<void()>& stillOpen, const std::function<void(const QString&)>& status) {
    const int32_t K = in.Kmax;
    const size_t n = g.bytes();
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> firstFailure{K};
    std::atomic<bool> stopped{false};
    std::atomic<bool> rawConverted{false};
    std::vector<QString> failures(static_cast<size_t>(K));
    std::mutex rawTurn;
    vm::platform::onWorkerThreads(K, [&](int32_t, int32_t) {
        try {
            for (int32_t k; !stopped && (k = next.fetch_add(1)) < K && k < firstFailure;) {
                stillOpen();
                const QString& path = in.pInputPaths[k];
                try {
                    if (isRawFile(path)) {
                        std::lock_guard<std::mutex> turn(rawTurn);
                        status(QStringLiteral("Konvertiere RAW Datei ") + StripExtension(FileNameOf(path)) +
                               QStringLiteral(" ..."));
                        if (readFile(path, g, in, stack + size_t(k) * n)) rawConverted = true;
                    } else {
                        readFile(path, g, in, stack + size_t(k) * n);
                    }
                } catch (const ReadFailure& failure) {
                    failures[size_t(k)] = failure.name;
                    for (int32_t f = firstFailure; k < f && !firstFailure.compare_exchange_weak(f, k);) {
                    }
                }
            }
        } catch (...) {
            stopped = true;  // the window closed, or worse: no worker starts another file
            throw;
        }
    });
    if (firstFailure < K) throw ReadFailure{failures[size_t(firstFailure.load())]};
    return rawConverted;
}

// The installation's profile of the colour space the RAW files were
// converted to; the loader's profile stays when it cannot be read.
void takeColourSpaceProfile(int32_t valCC, MergeInputs& inputs) {
    const int32_t size = extract_profile(valCC, nullptr, 0);
    if (size <= 0) return;
    std::vector<uint8_t> profile(size_t(size) + 1, 0);
    if (extract_profile(valCC, profile.data(), size) != size) return;
    inputs.iccLength = size;
    inputs.iccProfile = std::move(profile);
}

}  // namespace

QString MergedImageName(const QStringList& baseNames) {
    if (baseNames.isEmpty()) return {};
    const QString& first = baseNames.front();
    QString prefix;
    qsizetype longest = 0;
    for (qsizetype k = 0; k < baseNames.size(); ++k) {
        const QString& base = baseNames[k];
        if (k == 1)
            prefix = CommonPrefix(first, base, 2);
        else if (k > 1 && !prefix.isEmpty())
            prefix = CommonPrefix(prefix, base, 2);
        longest = std::max(longest, base.size());
    }
    QString name;
    if (!prefix.isEmpty() && longest - prefix.size() < 8) {
        name = first;
        for (qsizetype k = 1; k < baseNames.size(); ++k) name += u'_' + baseNames[k].mid(prefix.size());
    }
    if (name.isEmpty() || baseNames.size() > 7)
        name = first + QStringLiteral("Und") + QString::number(baseNames.size() - 1) + QStringLiteral("Mehr");
    return name;
}

QString BracketName(const MergeInputs& in, const MergePreparation* prepared) {
    if (prepared && !prepared->state_->name.isEmpty()) return prepared->state_->name;
    QStringList bases;
    if (in.loadFromFile == 1) {
        for (qsizetype k = 0; k < std::min<qsizetype>(in.Kmax, in.pInputPaths.size()); ++k)
            bases << StripExtension(FileNameOf(in.pInputPaths[k]));
    } else {
        const QList<Form1*> open = Form1::openWindows();
        for (qsizetype k = 0; k < std::min<qsizetype>(in.Kmax, open.size()); ++k)
            bases << StripExtension(CaptionBase(open[k]->windowTitle()));
    }
    // Without its photographs the merge fails before it would be named.
    return bases.isEmpty() ? QStringLiteral("Erzeuge HDR") : MergedImageName(bases);
}

MergeOutcome GenerateHDR(MergeInputs& in, MergeWindow& window, MergePreparation* prepared) {
    MergePreparation::State* const ready = prepared ? prepared->state_.get() : nullptr;
    // However the merge ends, the preparation lets go of the photographs
    // before this returns: in the merge's job, whose wait for the bands
    // under way then holds no window; here when the merge ended before it.
    struct LetGo {
        MergePreparation::State* ready;
        ~LetGo() {
            if (ready) ready->letGo();
        }
    } letGo{ready};
    MergeOutcome out;
    const int32_t K = in.Kmax;
    Bracket g{in.iMax, in.jMax, in.spp == 4 ? 3 : in.spp, in.bps};

    QWidget* owner = nullptr;
    vm::platform::onUiThread([&] {
        // Named from the start: a note that names the window while the
        // merge runs names it as it stays.
        out.MergedImageName = BracketName(in, prepared);
        window.setCaption(out.MergedImageName);
        // A window given up before the merge came to it (Beenden) stays
        // closed, with nothing to save: the merge ends at its first step.
        if (!window.closedDuringMerge()) window.showForMerge();
        owner = window.boxOwner();
    });
    std::optional<vm::platform::BusyCursor> busy(std::in_place);
    // Every step runs in one job beside the window, which it speaks to on
    // the window's own thread: a dialog or a message the user opens
    // meanwhile holds none of them. A window closed meanwhile gives the
    // merge up.
    auto onWindow = [&](const std::function<void()>& call) {
        vm::platform::onUiThread([&] {
            call();
            if (window.closedDuringMerge()) throw Abandoned{};
        });
    };
    auto status = [&](const QString& text) { onWindow([&] { window.setStatus(text); }); };
    auto stillOpen = [&] { onWindow([] {}); };
    vm::platform::runBesideUi([&] {
        const LetGo inJob{std::exchange(letGo.ready, nullptr)};
        try {
            status(QStringLiteral("Einlesen der LDR Bilder ..."));
            if (!mergeable(g, K) || in.pInputExif.size() < size_t(K) * VM_ROW_SLOTS) throw MergeFailure{};

            // Exposure factors.
            std::vector<float> factors(in.pInputExif.begin(),
                                       in.pInputExif.begin() + size_t(K) * VM_ROW_SLOTS);
            get_ev(K, factors.data());
            factors.resize(size_t(K));

            // The stack made ready while the dialogs were open, or the one of
            // the previous merge, or a fresh one.
            const size_t stackBytes = stackBytesOf(g, K);
            vm::Block stack;
            bool copied = false;
            if (ready) {
                ready->finish();
                const Bracket& r = ready->g;
                const bool sameBracket =
                    r.W == g.W && r.H == g.H && r.S == g.S && r.B == g.B && ready->K == K;
                if (sameBracket && ready->stack.get() && ready->stack.size >= stackBytes) {
                    stack = std::move(ready->stack);
                    copied = ready->copied;
                }
            }
            if (!stack.get()) stack = vm::takeBlock(stackBytes);

            if (in.loadFromFile == 1) {
                if (in.pInputPaths.size() < K) throw MergeFailure{};
                // A reader writes its slot on one thread: fresh memory is
                // first written on all cores instead.
                if (stack.fresh) vm::firstTouch(stack.get(), stackBytes);
                const bool rawConverted = readFiles(in, g, stack.get(), stillOpen, status);
                if (rawConverted && in.valCC != 1) takeColourSpaceProfile(in.valCC, in);
                in.pInputPaths.clear();
            } else if (!copied) {
                // The windows' pixels are copied beside the windows, unless
                // the preparation copied them while the dialogs were open:
                // that copy is the bracket the user chose, whatever becomes
                // of its windows once he has pressed OK.
                QList<Form1*> windows;
                HandedOver handedOver;
                onWindow([&] {
                    windows = bracketWindows(g, K);
                    handedOver.hold(windows);
                });
                copyWindows(windows, g, stack.get());
                handedOver.takeBack();
            }

            int32_t W = g.W, H = g.H;
            if (in.needAlign) {
                status(QStringLiteral("Ausrichten ..."));
                std::array<int32_t, 3> size{};
                const int32_t r = align(K, W, H, g.S, g.B, size.data(), stack.get());
                if (r < 0 || size[0] <= 0 || size[1] <= 0) throw MergeFailure{};
                W = size[0];
                H = size[1];
            }

            std::vector<float> curve(g.B == 16 ? 65536 : 256, 0.0f);
            if (in.curveType == 1) {
                status(QStringLiteral("Berechnung der Responsekurve..."));
                int32_t gamma = calc_courbe(K, W, H, g.B, g.S, factors.data(), stack.get(), curve.data());
                if (gamma <= 0) {
                    // A note the merge goes on beside.
                    vm::platform::postToUiThread(owner, [owner] {
                        informationBox(owner,
                                       QStringLiteral("Could not recover tone curve applied - Will take "
                                                      "standard response curve"));
                    });
                    gamma = 2200;
                }
                curve[0] = float(gamma) / 1000.0f;
            }

            status(QStringLiteral("Erzeuge HDR Bild ..."));
            // The image made ready while the dialogs were open, or that of a
            // closed window of this size, or a fresh one: the merge reads the
            // first byte (the ripple option), then writes every byte.
            std::vector<uint8_t> rgbe;
            if (ready && ready->image.size() == size_t(W) * H * 4)
                rgbe = std::move(ready->image);
            else
                rgbe = vm::takeImageBuffer(size_t(W) * H * 4);
            std::array<float, VM_STATS_SLOTS> stats{};
            vm::sizeImageBuffer(rgbe, size_t(W) * H * 4);
            rgbe[0] = in.ghostSelectionType > 10 ? uint8_t(in.ghostSelectionType - 10) : 0;
            // The merge runs on one core. The buffer of the window's full-size
            // rendering is made ready on the others meanwhile: fresh, its
            // first writes cost about as much as the merge.
            const int32_t pictureStride = PaddedStride(3, W);
            std::vector<uint8_t> picture;
            int32_t r = 0;
            vm::platform::onWorkerThreads(2, [&](int32_t worker, int32_t workers) {
                for (int32_t item = worker; item < 2; item += workers) {
                    if (item == 1) {
                        if (ready && ready->picture.size() == size_t(pictureStride) * H)
                            picture = std::move(ready->picture);
                        else
                            picture = vm::takeRowsBuffer(size_t(H), size_t(pictureStride), size_t(W) * 3);
                        vm::sizeImageBuffer(picture, size_t(pictureStride) * H);
                    } else if (in.needGhostRemvoval) {
                        r = hdr_unghost(kRedGreenBlue, in.ghostSelectionType, K, W, H, g.S, g.B, in.curveType,
                                        curve.data(), 1.0f, factors.data(), stack.get(), stats.data(),
                                        rgbe.data());
                    } else {
                        r = calc_hdr(kRedGreenBlue, K, W, H, g.S, g.B, in.curveType, curve.data(), 1.0f,
                                     factors.data(), stack.get(), stats.data(), rgbe.data());
                    }
                }
            });
            if (r < 1) throw MergeFailure{};
            vm::keepBlock(std::move(stack));
            // The statistics a reopened file gets, so that the display and
            // the histogram agree with it.
            ImageFigures figures;
            if (!measureMergedImage(W, H, rgbe.data(), figures)) throw MergeFailure{};

            in.pInputExif.clear();
            in.pInputPaths.clear();

            onWindow([&] {
                window.setStatus(QStringLiteral("Bildschirmausgabe"));
                busy.reset();
            });
            out.iMax = W;
            out.jMax = H;
            out.PixelStats = figures.stats;
            out.pHisto32 = std::move(figures.histogram);
            out.pDecompData = std::move(rgbe);
            out.rowStride = pictureStride;
            out.picture = std::move(picture);
            out.succeeded = true;
        } catch (const Abandoned&) {
            // The user closed the window: nothing to report, nothing to keep.
            out = MergeOutcome{};
        } catch (const ReadFailure& failure) {
            out = MergeOutcome{};
            vm::platform::onUiThread([&] {
                busy.reset();
                plainBox(owner, QStringLiteral("Konnte die Datei nicht öffnen.") + failure.name);
                window.closeAfterFailure();
            });
        } catch (...) {
            // MergeFailure, a full memory and any other run-time failure.
            out = MergeOutcome{};
            vm::platform::onUiThread([&] {
                busy.reset();
                errorBox(owner, QStringLiteral("Error found on Generate HDR function."),
                         QStringLiteral("Velumetric Error"));
                window.closeAfterFailure();
            });
        }
    });
    return out;
}

}  // namespace vm::hdr
