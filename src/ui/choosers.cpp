/*
 * Implements the Choosers interface with wxWidgets' standard dialogs and keeps one process-wide
 * instance that callers reach through TheChoosers. Each method shows its dialog modally over
 * parent. A cancel becomes an empty result or false; a choice becomes UTF-8 strings, a packed
 * colour number or a FontChoice. SetChoosers swaps the instance, and the system dialogs are made
 * lazily on first use when nothing was set.
 */
#include "ui/choosers.h"

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontdlg.h>

namespace pictavon {
namespace {

// Splits a start path into the chooser's folder and proposed name.
void SplitStart(const std::string& start, wxString* folder, wxString* name) {
  // wxFileName splits "/a/b/c.png" into the folder "/a/b" and the name "c.png"; a start ending in
  // a separator gives an empty proposed name.
  const wxFileName path(wxString::FromUTF8(start));
  *folder = path.GetPath();
  *name = path.GetFullName();
}

class WxChoosers final : public Choosers {
 public:
  std::vector<std::string> OpenFiles(wxWindow* parent, const std::string& title, const std::string& start,
                                     const std::string& filter, bool multiple) override {
    wxString folder, name;
    SplitStart(start, &folder, &name);
    long style = wxFD_OPEN;
    if (multiple) style |= wxFD_MULTIPLE;
    wxFileDialog dialog(parent, wxString::FromUTF8(title), folder, name, wxString::FromUTF8(filter), style);
    // The first entry of the filter is always preselected.
    dialog.SetFilterIndex(0);
    std::vector<std::string> chosen;
    // A cancel returns the empty vector; otherwise every chosen path is converted to UTF-8.
    if (dialog.ShowModal() != wxID_OK) return chosen;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& p : paths) chosen.push_back(p.utf8_string());
    return chosen;
  }

  std::string SaveFile(wxWindow* parent, const std::string& title, const std::string& start,
                       const std::string& filter) override {
    wxString folder, name;
    SplitStart(start, &folder, &name);
    // The question about an existing file is the program's own, so the chooser asks none.
    wxFileDialog dialog(parent, wxString::FromUTF8(title), folder, name, wxString::FromUTF8(filter), wxFD_SAVE);
    dialog.SetFilterIndex(0);
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath().utf8_string();
  }

  std::string Folder(wxWindow* parent, const std::string& title, const std::string& start) override {
    wxDirDialog dialog(parent, wxString::FromUTF8(title), wxString::FromUTF8(start),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath().utf8_string();
  }

  bool Colour(wxWindow* parent, int32_t start, int32_t* chosen) override {
    wxColourData data;
    // Only the low 24 bits are kept, read by wxColour as red in the lowest byte, green next and
    // blue in the third.
    data.SetColour(wxColour(static_cast<unsigned long>(start) & 0xFFFFFF));
    wxColourDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxColour colour = dialog.GetColourData().GetColour();
    *chosen = static_cast<int32_t>(colour.Red() + colour.Green() * 256 + colour.Blue() * 65536);
    return true;
  }

  bool Font(wxWindow* parent, const FontChoice& start, FontChoice* chosen) override {
    wxFontData data;
    // A size of 0 or less opens the dialog at 10 points.
    wxFontInfo info(start.size > 0 ? start.size : 10);
    info.FaceName(wxString::FromUTF8(start.name)).Bold(start.bold).Italic(start.italic);
    info.Underlined(start.underline).Strikethrough(start.strikeout);
    data.SetInitialFont(wxFont(info));
    wxFontDialog dialog(parent, data);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxFont font = dialog.GetFontData().GetChosenFont();
    chosen->name = font.GetFaceName().utf8_string();
    chosen->size = font.GetPointSize();
    // Every weight from bold upward counts as bold, and every style except normal, slant included,
    // counts as italic.
    chosen->bold = font.GetWeight() >= wxFONTWEIGHT_BOLD;
    chosen->italic = font.GetStyle() != wxFONTSTYLE_NORMAL;
    chosen->underline = font.GetUnderlined();
    chosen->strikeout = font.GetStrikethrough();
    return true;
  }
};

std::unique_ptr<Choosers>& Slot() {
  static std::unique_ptr<Choosers> choosers;
  return choosers;
}

}  // namespace

std::unique_ptr<Choosers> SystemChoosers() { return std::make_unique<WxChoosers>(); }

Choosers& TheChoosers() {
  // The system choosers are made on the first call only when nothing was set before.
  if (!Slot()) Slot() = SystemChoosers();
  return *Slot();
}

// Passing null empties the slot; the next TheChoosers call then makes fresh system choosers.
void SetChoosers(std::unique_ptr<Choosers> choosers) { Slot() = std::move(choosers); }

}  // namespace pictavon
