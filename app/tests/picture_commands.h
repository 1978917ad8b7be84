#pragma once
// The commands that need the active window's picture, each with the box it
// gives when there is no picture to take: the same for no image window at
// all and for a window whose work runs.
#include "mainwindow/frmMain.h"

namespace picturecommands {

struct NoImageRefusal {
    void (frmMain::*command)();
    const char* text;
    const char* title;
};

inline const NoImageRefusal kNoImageRefusals[] = {
    {&frmMain::mnuFileSaveAs_Click, "There is no image to save.", "Velumetric Pro"},
    {&frmMain::mnuRotate90_Click, "There is no image to rotate.", "Velumetric Information"},
    {&frmMain::mnuRotate270_Click, "There is no image to rotate.", "Velumetric Information"},
    {&frmMain::mnuResize_Click, "There is no image to resize.", "Velumetric Information"},
    {&frmMain::mnuCrop_Click, "There is no image to crop.", "Velumetric Information"},
    {&frmMain::mnuUnwrap_Click, "There is no image to unwrap.", "Velumetric Pro"},
    {&frmMain::mnuBrightness_Click, "There is no opened image.", "Velumetric Information"},
    {&frmMain::mnuSharpen_Click, "There is no image to sharpen.", "Velumetric Information"},
    {&frmMain::mnuComp16_Click, "There is no opened image.", "Note"},
    {&frmMain::mnuHistogram_Click, "An image file is needed to show the histograms.", "Velumetric Information"},
    {&frmMain::mnuHistHDR_Click, "An image files is needed to show the histograms.", "Velumetric Information"},
    {&frmMain::mnuCompareHisto_Click, "Image files are needed to compare histograms.", "Velumetric Information"},
    {&frmMain::mnuImageProperties_Click, "There is no image.", "Velumetric Information"},
    {&frmMain::mnuTM_Click, "Can not process Tone Mapping.", "Note"},
};

}  // namespace picturecommands
