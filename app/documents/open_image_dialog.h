#pragma once
// Class3: the program's open-image dialog, the platform's open dialog with
// multiple selection and a preview panel (frmPreview) that shows the size
// and colour depth of the file under the cursor and, when ticked, a
// thumbnail of at most 120 x 120 pixels. Type 0 offers every format the
// program reads (File > Open); type 1 the formats of a bracket.
#include <QCheckBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>

class frmPreview : public QWidget {
    Q_OBJECT
public:
    frmPreview();  // Form_Load: empty size labels, preview box from the settings

    QLabel* pctVignette = nullptr;  // the thumbnail
    QWidget* Frame1 = nullptr;
    QCheckBox* chkShowPreview = nullptr;
    QLabel* lblRes = nullptr;
    QLabel* lblValWidth = nullptr;
    QLabel* lblX = nullptr;
    QLabel* lblValHeight = nullptr;
    QLabel* lblD = nullptr;
    QLabel* lblValDepth = nullptr;

    // Shows what the probe finds in folder/fileName; an unknown, missing or
    // unreadable file leaves the panel as it was.
    void PreviewSelection(const QString& fileName, const QString& folder);

private:
    void clearThumbnail();
    void drawThumbnail(const QString& path, int16_t code, int32_t width, int32_t height, int32_t channels,
                       int32_t bits, const int32_t* info);
};

class Class3 {
public:
    int16_t DlgFileCount() const { return fileCount_; }
    QString DlgFiles(int16_t index) const { return files_.value(index); }
    QString DlgCurDir() const { return curDir_; }

    // Shows the dialog owned by hWndPassed; true when the user chose files.
    // One file: its full path, no folder. Several: the bare names and the
    // folder, which also becomes the current folder so the names resolve.
    bool ShowDlgOpen(QWidget* hWndPassed, int32_t dlgType);

    // The dialog's filter list for a dialog type, in the platform's form.
    static QStringList filters(int32_t dlgType);

private:
    QStringList files_;
    QString curDir_;
    int16_t fileCount_ = 0;
};
