/*
 * Turns a window's table of control declarations into live widgets. build walks the rows in order,
 * creates each widget by its kind and flags, and converts the design position into one relative to
 * the direct parent. It gives every parent one exclusive radio group and records the widget and
 * its row under a name-and-index key. Each row's binder then stores the widget in the window's
 * typed member. find and designGeometry look up that same key, tableGeometry maps a widget's
 * current position back into its canvas or window frame, and set_radio can turn off a button even
 * inside an exclusive group.
 */
#include "ui/controls.h"

#include "ui/list_view.h"
#include "ui/pictures.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace ui {

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Canvas: return "canvas";
    case Kind::GroupBox: return "group box";
    case Kind::Label: return "label";
    case Kind::PushButton: return "push button";
    case Kind::RadioButton: return "radio button";
    case Kind::CheckBox: return "check box";
    case Kind::LineEdit: return "single-line field";
    case Kind::TextArea: return "text area";
    case Kind::ProgressBar: return "progress bar";
    case Kind::List: return "list";
    case Kind::BusyWheel: return "busy wheel";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

TableWindow::TableWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setFont(system_font());
}

QString TableWindow::key(QStringView name, int index)
{
    // The plain name for an index of -1 or any other negative value; otherwise, for example,
    // ("DHCP_BTN", 1) becomes "DHCP_BTN(1)".
    return index < 0 ? name.toString() : name.toString() + QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
}

QWidget* TableWindow::find(QStringView name, int index) const
{
    return controls_.value(key(name, index), nullptr);
}

namespace {

Qt::Alignment alignment_of(Align a)
{
    switch (a) {
    case Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case Align::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Captions may hold a carriage return between lines; Qt breaks lines on LF.
QString caption_text(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QWidget* make_control(const ControlDecl& decl, QWidget* parent)
{
    const unsigned f = decl.flags;
    const QString text = caption_text(decl.text);
    // A size of 0 asks for the font's default size, and the Bold flag applies to either font.
    const QFont font = (f & SmallFont) ? small_system_font(decl.size, f & Bold) : system_font(decl.size, f & Bold);
    switch (decl.kind) {
    case Kind::Canvas: {
        auto* w = new Canvas(parent);
        w->setFramed(f & Framed);
        if (decl.picture)
            w->setBackdrop(picture(QString::fromUtf8(decl.picture)));
        return w;
    }
    case Kind::GroupBox: {
        auto* w = new QGroupBox(text, parent);
        w->setFont(font);
        return w;
    }
    case Kind::Label: {
        auto* w = new QLabel(parent);
        // Plain text, so captions are shown as written and never read as rich text.
        w->setTextFormat(Qt::PlainText);
        w->setText(text);
        w->setFont(font);
        w->setWordWrap(f & Wraps);
        // A wrapping caption starts at its top, as a block of lines does.
        w->setAlignment((alignment_of(decl.align) & Qt::AlignHorizontal_Mask)
                        | ((f & Wraps) ? Qt::AlignTop : Qt::AlignVCenter));
        w->setFocusPolicy(Qt::NoFocus);
        set_text_colour(w, decl.colour);
        return w;
    }
    case Kind::PushButton: {
        auto* w = new QPushButton(text, parent);
        w->setFont(font);
        // Keeps the button from becoming the default one when it takes focus in a dialog.
        w->setAutoDefault(false);
        w->setFocusPolicy((f & NoFocus) ? Qt::NoFocus : Qt::StrongFocus);
        return w;
    }
    case Kind::RadioButton: {
        auto* w = new QRadioButton(text, parent);
        w->setFont(font);
        w->setChecked(f & On);
        return w;
    }
    case Kind::CheckBox: {
        auto* w = new QCheckBox(text, parent);
        w->setFont(font);
        w->setChecked(f & On);
        return w;
    }
    case Kind::LineEdit: {
        auto* w = new QLineEdit(parent);
        w->setFont(font);
        w->setText(text);
        w->setReadOnly(f & ReadOnly);
        if (f & Password)
            w->setEchoMode(QLineEdit::Password);
        if (f & NoFocusRing)
            w->setAttribute(Qt::WA_MacShowFocusRect, false);
        return w;
    }
    case Kind::TextArea: {
        auto* w = new TextArea(parent);
        w->setFont(font);
        w->setText(text);
        if (f & NoScrollBars) {
            w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        return w;
    }
    case Kind::ProgressBar: {
        auto* w = new QProgressBar(parent);
        w->setRange(0, 100);
        w->setValue(0);
        w->setTextVisible(false);
        return w;
    }
    case Kind::List: {
        auto* w = new ListView(parent);
        w->setFont(font);
        if (f & NoHScrollBar)
            w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return w;
    }
    case Kind::BusyWheel:
        return new BusyWheel(parent);
    }
    return nullptr;
}

}  // namespace

// Rows must come parents first: a parent is looked up by its name alone (index -1), and it must
// already be in controls_. For a canvas at (10,10), a group box at (20,30) on it and a label
// declared at (25,40) inside the box, the origin walk adds only the box's (20,30) before it
// reaches the canvas, so the label is placed at (5,10) within the box.
void TableWindow::build(std::span<const ControlDecl> table)
{
    table_ = table;
    for (const ControlDecl& decl : table) {
        const QString k = key(QString::fromUtf8(decl.name), decl.index);
        // The duplicate check runs only in debug builds; in release the later row replaces the
        // earlier one in both hashes.
        Q_ASSERT(!controls_.contains(k));
        QWidget* parent = this;
        QPoint origin(0, 0);  // the parent's position in the table's frame
        if (decl.parent) {
            const QString p = QString::fromUtf8(decl.parent);
            parent = controls_.value(p, nullptr);
            Q_ASSERT(parent);
            // Without assertions, a missing parent falls back to the window itself.
            if (!parent)
                parent = this;
            // Inside a group box, positions stay relative to the canvas.
            for (const ControlDecl* s = decls_.value(p, nullptr); s && s->kind != Kind::Canvas;
                 s = s->parent ? decls_.value(QString::fromUtf8(s->parent), nullptr) : nullptr)
                origin += QPoint(s->left, s->top);
        }
        QWidget* w = make_control(decl, parent);
        w->setObjectName(QString::fromUtf8(decl.name));
        if (decl.index >= 0)
            w->setProperty("index", decl.index);
        w->setGeometry(decl.left - origin.x(), decl.top - origin.y(), decl.width, decl.height);
        if (decl.flags & Hidden)
            w->setVisible(false);
        if (decl.flags & Disabled)
            w->setEnabled(false);
        if (decl.kind == Kind::RadioButton) {
            // Groups are keyed by parent widget, so radio buttons sharing a parent are mutually
            // exclusive, while those in different group boxes are independent.
            QButtonGroup*& group = groups_[parent];
            if (!group) {
                group = new QButtonGroup(parent);
                group->setExclusive(true);
            }
            group->addButton(static_cast<QRadioButton*>(w));
        }
        // Recorded before the binder runs, so later rows can name this control as their parent.
        controls_.insert(k, w);
        decls_.insert(k, &decl);
        // Stores the widget in the window's member. A window of another class or a widget of the
        // wrong type ends in bad_binding.
        decl.binder.store(*this, w, decl.index);
    }
}

void TableWindow::setTabChain(std::span<const TabStop> chain)
{
    QWidget* previous = nullptr;
    for (const TabStop& stop : chain) {
        QWidget* w = find(QString::fromUtf8(stop.name), stop.index);
        // Unknown names are skipped, and the chain continues from the last control that was found.
        if (!w)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QRect TableWindow::designGeometry(QStringView name, int index) const
{
    const ControlDecl* decl = decls_.value(key(name, index), nullptr);
    // An unknown name or index gives an empty QRect.
    return decl ? QRect(decl->left, decl->top, decl->width, decl->height) : QRect();
}

QWidget* TableWindow::frameOf(const QWidget* control) const
{
    // Walks up to the nearest Canvas below the window; a control on no canvas uses the window as
    // its frame.
    for (QWidget* p = control->parentWidget(); p && p != this; p = p->parentWidget()) {
        if (qobject_cast<Canvas*>(p))
            return p;
    }
    return const_cast<TableWindow*>(this);
}

QRect TableWindow::tableGeometry(const QWidget* control) const
{
    QWidget* frame = frameOf(control);
    // A direct child of the frame uses its own position; a deeper one, such as a label in a group
    // box on a canvas, is mapped through its parents.
    const QPoint at = control->parentWidget() == frame ? control->pos() : control->mapTo(frame, QPoint(0, 0));
    return QRect(at, control->size());
}

void set_radio(QRadioButton* button, bool on)
{
    // A null button is ignored, and turning off a button that is already off does nothing.
    if (!button)
        return;
    if (on) {
        button->setChecked(true);
        return;
    }
    if (!button->isChecked())
        return;
    // An exclusive group keeps one button on; let go of it for a moment.
    QButtonGroup* group = button->group();
    if (group)
        group->setExclusive(false);
    // After this, no button of the group is on until one is turned on again.
    button->setChecked(false);
    if (group)
        group->setExclusive(true);
}

void set_top(QWidget* control, int top)
{
    if (control)
        control->move(control->x(), top);
}

namespace detail {

void bad_binding(const TableWindow& window, const QWidget* control)
{
    // qFatal ends the program, which keeps bad_binding from returning as its noreturn declaration
    // demands.
    qFatal("%s: the control %s is bound to a member of another window or kind",
           window.metaObject()->className(), qPrintable(control->objectName()));
}

}  // namespace detail

}  // namespace ui
