// Windows built from a table of controls.
//
// Each window declares its controls in one table, parents before their
// children, and builds them in one loop. A control is reached by its name,
// and an element of a control array by its name and index.
//
// Positions in a table are design positions: relative to the window for
// window-level controls, relative to the canvas for everything on a canvas
// (also inside a group box on that canvas). The builder turns them into
// positions within the direct parent.
#pragma once

#include <QColor>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <span>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace ui {

enum class Kind {
    Canvas,       // ui::Canvas
    GroupBox,     // QGroupBox
    Label,        // QLabel, plain text
    PushButton,   // QPushButton
    RadioButton,  // QRadioButton; one exclusive group per parent
    CheckBox,     // QCheckBox
    LineEdit,     // QLineEdit
    TextArea,     // ui::TextArea
    ProgressBar,  // QProgressBar, 0 to 100
    List,         // ui::ListView
    BusyWheel,    // ui::BusyWheel
};

// Settings of a control as created.
enum Flag : unsigned {
    Hidden = 1u << 0,
    Disabled = 1u << 1,
    Bold = 1u << 2,
    Wraps = 1u << 3,
    Password = 1u << 4,
    ReadOnly = 1u << 5,
    NoFocus = 1u << 6,     // takes no keyboard focus
    NoFocusRing = 1u << 7,
    On = 1u << 8,          // radio button or check box turned on
    Framed = 1u << 9,      // canvas draws the page frame
    SmallFont = 1u << 10,  // small system font instead of the system font
    NoScrollBars = 1u << 11,
    NoHScrollBar = 1u << 12,
};

enum class Align { Left, Centre, Right };

struct ControlDecl {
    const char* name;
    int index;  // element of a control array, or -1
    Kind kind;
    const char* parent;  // nullptr: the window
    int left, top, width, height;
    const char* text = "";  // caption or initial text
    int size = 0;           // text size in pixels, 0 for the font's default
    unsigned flags = 0;
    Align align = Align::Left;
    QRgb colour = 0x000000;
    const char* picture = nullptr;  // backdrop picture of a canvas
};

// The builder's notion of a control's kind, for tests and lookups.
const char* kind_name(Kind kind);

// A top-level window whose controls come from one table.
class TableWindow : public QWidget {
    Q_OBJECT
public:
    explicit TableWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The control `name` (element `index` of an array), or null.
    QWidget* find(QStringView name, int index = -1) const;
    template <class T>
    T* control(QStringView name, int index = -1) const
    {
        return qobject_cast<T*>(find(name, index));
    }
    // The table the window was built from.
    std::span<const ControlDecl> table() const { return table_; }
    // The design position and size of a control as declared, in the frame
    // the table uses (window or canvas).
    QRect designGeometry(QStringView name, int index = -1) const;
    // The control's current position in that same frame.
    QRect tableGeometry(const QWidget* control) const;

    // Radio buttons: turns an element on (the others of its group go off)
    // or off (also the last one that was on).
    void setRadio(QStringView name, int index, bool on);
    bool radio(QStringView name, int index) const;
    QButtonGroup* radioGroup(QStringView name, int index = 0) const;

    // Moves a control's top, keeping its left.
    void setTop(QStringView name, int top, int index = -1);
    int top(QStringView name, int index = -1) const;

    // A stop of the keyboard focus chain.
    struct TabStop {
        const char* name;
        int index = -1;
    };

protected:
    void build(std::span<const ControlDecl> table);
    // Chains keyboard focus through the named controls in this order.
    void setTabChain(std::span<const TabStop> chain);

private:
    static QString key(QStringView name, int index);
    QWidget* frameOf(const QWidget* control) const;

    std::span<const ControlDecl> table_;
    QHash<QString, QWidget*> controls_;
    QHash<QString, const ControlDecl*> decls_;
    QHash<QWidget*, QButtonGroup*> groups_;
};

}  // namespace ui
