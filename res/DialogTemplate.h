#pragma once
// The main window's template: every control with its ID, kind, caption and rectangle in dialog
// units, in tab order. The window lays it out at run time from the dialog font's base units.

#include <cstddef>
#include <span>

namespace res {

enum class ControlKind {
    GroupBox,
    Text,
    ClickableText,  // a static text that reports a click like a button
    ComboBox,       // drop-down list
    Icon,
    PushButton,
    CheckBox,       // automatic check box
    RadioButton,    // automatic radio button
    Edit,
};

// Which of the window's fonts a control is given at initialisation; the window reads it from
// here, so a control's font is set in this one place.
enum class FontRole {
    Dialog,  // the template font
    Label,   // m_fontLabel
    Mono,    // m_fontMono
    Button,  // m_fontButton
    Own,     // the control paints its caption in a font of its own
};

enum ControlFlag : unsigned {
    kNone = 0,
    kGroupStart = 1u << 0,   // first radio button of its group
    kSorted = 1u << 1,       // combo box keeps its list sorted as text
    kMultiLine = 1u << 2,    // edit holds several lines; Enter makes a new line
    kVScroll = 1u << 3,      // edit shows a vertical scroll bar
    kAutoVScroll = 1u << 4,  // edit scrolls vertically as text is added
    kCentered = 1u << 5,     // edit centres its text
    kDigitsOnly = 1u << 6,   // edit accepts digits only
    kEditable = 1u << 7,     // combo box takes a typed name (a device path on Linux)
    kReceiveView = 1u << 8,  // edit shows what the port receives (a terminal::ReceiveView)
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* caption;  // UTF-8
    int x, y, width, height;  // dialog units
    unsigned flags;
    FontRole font;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;  // dialog units
    const char* fontFace;
    int fontPointSize;
    std::span<const ControlTemplate> controls;
};

const DialogTemplate& MainDialogTemplate();

// Looks a control up by ID; nullptr when the template has none.
const ControlTemplate* FindControl(int id);

}  // namespace res
