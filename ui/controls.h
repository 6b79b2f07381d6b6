// Windows built from a table of controls.
//
// Each window declares its controls in one table, parents before their
// children, and builds them in one loop. Every row also binds the control to
// the window's member of the same name (an element of a control array to its
// slot of a std::array member), so code reaches a control as a typed member:
// `main.IP_Field->text()`, `main.DHCP_BTN[1]`. The compiler checks each table
// (first_bad_row below): a row's kind must be what its member holds, an
// element's index must lie within its array, and no control is declared twice.
// Lookup by name and index stays for code that walks the table itself.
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

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace ui {

class BusyWheel;
class Canvas;
class ListView;
class TableWindow;
class TextArea;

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

// The kind whose controls a member of type T* can hold.
template <class T>
consteval Kind kind_held_by()
{
    if constexpr (std::is_same_v<T, Canvas>) return Kind::Canvas;
    else if constexpr (std::is_same_v<T, QGroupBox>) return Kind::GroupBox;
    else if constexpr (std::is_same_v<T, QLabel>) return Kind::Label;
    else if constexpr (std::is_same_v<T, QPushButton>) return Kind::PushButton;
    else if constexpr (std::is_same_v<T, QRadioButton>) return Kind::RadioButton;
    else if constexpr (std::is_same_v<T, QCheckBox>) return Kind::CheckBox;
    else if constexpr (std::is_same_v<T, QLineEdit>) return Kind::LineEdit;
    else if constexpr (std::is_same_v<T, TextArea>) return Kind::TextArea;
    else if constexpr (std::is_same_v<T, QProgressBar>) return Kind::ProgressBar;
    else if constexpr (std::is_same_v<T, ListView>) return Kind::List;
    else if constexpr (std::is_same_v<T, BusyWheel>) return Kind::BusyWheel;
    else static_assert(!sizeof(T), "no kind of control is held by this type");
}

// Stores a newly built control in its window's member.
struct Binder {
    void (*store)(TableWindow& window, QWidget* control, int index) = nullptr;
    Kind kind = Kind::Canvas;  // what the member holds
    int elements = 0;          // the member's array size; 0 for a single control
};

namespace detail {

template <class M>
struct member_of;
template <class W, class T>
struct member_of<T* W::*> {
    using window = W;
    using control = T;
    static constexpr int elements = 0;
};
template <class W, class T, std::size_t N>
struct member_of<std::array<T*, N> W::*> {
    using window = W;
    using control = T;
    static constexpr int elements = int(N);
};

[[noreturn]] void bad_binding(const TableWindow& window, const QWidget* control);

template <auto member>
void store(TableWindow& window, QWidget* control, int index)
{
    using M = member_of<decltype(member)>;
    // The kinds match (first_bad_row); the window is the table's own only
    // when the row names a member of the class that builds it.
    auto* owner = qobject_cast<typename M::window*>(&window);
    auto* typed = qobject_cast<typename M::control*>(control);
    if (!owner || !typed)
        bad_binding(window, control);
    if constexpr (M::elements == 0)
        owner->*member = typed;
    else
        (owner->*member)[std::size_t(index)] = typed;
}

}  // namespace detail

// The binder of a window's member: `bind<&Main::IP_Field>`.
template <auto member>
inline constexpr Binder bind{&detail::store<member>,
                             kind_held_by<typename detail::member_of<decltype(member)>::control>(),
                             detail::member_of<decltype(member)>::elements};

struct ControlDecl {
    const char* name;
    Binder binder;  // the member that holds the control, named `name`
    int index;      // element of a control array, or -1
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

// A table row's control and member: `{UI_CONTROL(Main, IP_Field), -1, ...}`
// gives the row the member's name and binds the member.
#define UI_CONTROL(Window, member) #member, ::ui::bind<&Window::member>

// What the compiler checks of a table: every row's kind is what its member
// holds; a single control has index -1 and an array element an index within
// its array; no name and index come twice; every element of an array is
// declared; a parent is declared before its children. Returns the position
// of the first row that breaks one of these, or -1; a window's source holds
// `static_assert(first_bad_row(table) == -1)`, and the compiler's message
// then shows the row.
consteval int first_bad_row(std::span<const ControlDecl> table)
{
    const auto same = [](const char* a, const char* b) { return std::string_view(a) == std::string_view(b); };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ControlDecl& row = table[i];
        bool good = row.binder.store && row.binder.kind == row.kind;
        good = good && (row.binder.elements == 0 ? row.index == -1 : row.index >= 0 && row.index < row.binder.elements);
        int elements = 0;
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (!same(table[j].name, row.name))
                continue;
            ++elements;
            good = good && (j == i || table[j].index != row.index);
        }
        good = good && elements == (row.binder.elements == 0 ? 1 : row.binder.elements);
        bool parent_before = row.parent == nullptr;
        for (std::size_t j = 0; j < i && !parent_before; ++j)
            parent_before = same(table[j].name, row.parent) && table[j].index == -1;
        if (!good || !parent_before)
            return int(i);
    }
    return -1;
}

// The builder's notion of a control's kind, for tests and lookups.
const char* kind_name(Kind kind);

// Radio buttons: turns an element on (the others of its group go off) or
// off (also the last one that was on).
void set_radio(QRadioButton* button, bool on);
// Moves a control's top, keeping its left.
void set_top(QWidget* control, int top);

// A top-level window whose controls come from one table.
class TableWindow : public QWidget {
    Q_OBJECT
public:
    explicit TableWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The control `name` (element `index` of an array), or null: for code
    // that walks the table by its names. Everything else uses the members.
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

    // A stop of the keyboard focus chain.
    struct TabStop {
        const char* name;
        int index = -1;
    };

protected:
    // Builds the controls of `table` and stores each in its member. Call
    // from the constructor of the class whose members the table binds.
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
