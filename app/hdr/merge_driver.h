#pragma once
// The merge of a bracket into an HDR image, as the HDR image window runs it
// in GenerateHDR: the window copies its merge inputs into MergeInputs, calls
// GenerateHDR with itself as the MergeWindow, and on success takes the
// outcome into its members and draws it (InitFormHDRI, ScreenRepRGBE), then
// hides its status box and marks itself a generated HDR. On failure the
// driver has already told the user and closed the window; a window closed
// by the user during the merge gets no message. Every step runs in one job
// beside the window, which repaints and answers meanwhile and is called on
// its own thread (from whatever event loop runs, a dialog's included), so a
// dialog the user opens holds none of them; GenerateHDR may itself be
// called inside a job. Files and open windows reach the merge alike, as
// red-green-blue, so that a bracket gives the same HDR image however it was
// loaded.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"

class QWidget;

namespace vm::hdr {

// The window's merge inputs, under the window's member names.
struct MergeInputs {
    int32_t iMax = 0;
    int32_t jMax = 0;
    int16_t Kmax = 0;
    int16_t spp = 0;
    int16_t bps = 0;
    int16_t loadFromFile = 1;  // 1 files in pInputPaths, 0 the open 8/16-bit windows
    QStringList pInputPaths;
    std::vector<float> pInputExif;  // Kmax ExposureRows
    int16_t curveType = 0;
    bool needAlign = false;
    bool needGhostRemvoval = false;
    int32_t ghostSelectionType = 2;
    int32_t valTemperature = 0;
    int32_t valCC = 1;
    // A grey point picked in the RAW preview (0 = none) and the multipliers
    // of the rendering it was picked from.
    int32_t userR = 0, userG = 0, userB = 0;
    int32_t prevMulR = 0, prevMulB = 0;
    int32_t iccLength = 0;
    std::vector<uint8_t> iccProfile;
};

// What the window leaves on screen while the merge runs.
class MergeWindow {
public:
    virtual ~MergeWindow() = default;
    // Window state normal, shown, status box (avancement 0) visible.
    virtual void showForMerge() = 0;
    // Element 0 of avancement shows the text.
    virtual void setStatus(const QString& text) = 0;
    virtual void setCaption(const QString& caption) = 0;
    // After a failure: marked as saved and closed, so no save question follows.
    virtual void closeAfterFailure() = 0;
    // Owner of the message boxes.
    virtual QWidget* boxOwner() = 0;
    // The user closed the window while a step ran beside it: the merge is
    // given up without a message once that step has ended.
    virtual bool closedDuringMerge() const { return false; }
};

// What a successful merge leaves in the window. The merge inputs that the
// merge changes (pInputExif and pInputPaths emptied, iccLength and
// iccProfile replaced for RAW sources) are changed in MergeInputs itself.
struct MergeOutcome {
    bool succeeded = false;
    QString MergedImageName;  // the caption, from the start (BracketName)
    int32_t iMax = 0;         // also wImage: the aligned size when aligned
    int32_t jMax = 0;
    std::vector<uint8_t> pDecompData;                // RgbeImage, iMax x jMax x 4 bytes
    std::array<float, VM_STATS_SLOTS> PixelStats{};  // pixMin, pixMax, pixMoy
    std::vector<int32_t> pHisto32;                   // 513 slots, bins 0..511
    int32_t rowStride = 0;                           // 4 x RoundUp(3 x iMax / 4)
    // Room for the full-size rendering: jMax rows of rowStride bytes, the padding cleared.
    std::vector<uint8_t> picture;
    int16_t spp = 3;
    float exposureLevel = 1.0f;
};

// The buffers of a merge, and the copy of the open windows it merges, made
// ready on the worker threads while the user is still in the dialogs before
// it: fresh memory is slow to touch first, and the first merge of a session
// would otherwise spend more on it than on merging. Made once the bracket is
// chosen, from the loader's geometry and sources (iMax, jMax, Kmax, spp,
// bps, loadFromFile); the windows copied are handed over (Form1::handOver)
// until their copy ends, and being modal, the dialogs let nothing change
// them afterwards. GenerateHDR takes what fits its merge (the copy made is
// the bracket it merges: the windows may close once it is made); what it
// does not take, or everything when the user cancels, is kept for a later
// merge. A cancel stops the preparation's work between two bands without
// waiting for it: from then on it takes and touches nothing more, and once
// the bands under way have ended the windows come back and what it holds
// goes to the keeper, where the next preparation (which waits for that)
// takes it. A merge given up early waits for those bands on its worker and
// gives the windows back as it ends.
class MergePreparation {
public:
    explicit MergePreparation(const MergeInputs& bracket);
    ~MergePreparation();
    MergePreparation(const MergePreparation&) = delete;
    MergePreparation& operator=(const MergePreparation&) = delete;

    struct State;

private:
    friend MergeOutcome GenerateHDR(MergeInputs& inputs, MergeWindow& window, MergePreparation* prepared);
    friend QString BracketName(const MergeInputs& inputs, const MergePreparation* prepared);
    std::unique_ptr<State> state_;
};

MergeOutcome GenerateHDR(MergeInputs& inputs, MergeWindow& window, MergePreparation* prepared = nullptr);

// The caption of a merged bracket from the sources' base names (file names
// without extension, or window captions), in source order.
QString MergedImageName(const QStringList& baseNames);

// The merged image's name for the inputs' sources (the files, or the first
// open 8/16-bit windows, as they were when the preparation copied them): the
// caption of the merge's window from its first showing. On the window's thread.
QString BracketName(const MergeInputs& inputs, const MergePreparation* prepared = nullptr);

}  // namespace vm::hdr
