// One press, one page: how the wizard's navigation takes the user's presses.
//
// Next, Back/Rescan, Exit and Setup Other Device stay where they are from
// page to page, and Return in a password field is Next; a quick second
// press (a double click, a key tapped twice, a key held down) would act on
// the page the first one has just brought up, which its user has not seen.
// So every press that reaches the navigation from the mouse or the keyboard
// passes here first, and acts only when the page showing now had been shown
// before the press was made:
//
// - Presses of one device (mouse or keyboard) that follow each other within
//   the platform's interval (the double-click interval, the keyboard's input
//   interval) are one burst, however long it goes on; the burst belongs to
//   the page shown when it began. A double click is a burst of two presses.
// - A press that arrives within `queued_ms` of a page switch was made
//   before it (no one reacts to a new page that fast): it was waiting in the
//   queue while the page changed. It starts a burst of the old page.
// - An auto-repeated key never navigates.
// - A button held down when the page changes is let go without a click,
//   however the pointer moves until it is released.
//
// Presses that do not act are dropped before the control sees them, and
// they leave the keyboard focus where it was: QApplication gives a clicked
// widget the focus before any event filter sees the press, so the buttons
// watched here take no focus from a click by themselves; a press that acts
// gives its button the focus as a click would. Clicks made by the program
// (QAbstractButton::click) do not pass here. Times are the process-wide
// clock's at delivery.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <limits>

class QAbstractButton;
class QMouseEvent;
class QWidget;

namespace wizard {

class NavigationInput : public QObject {
    Q_OBJECT
public:
    // How long after a page switch a press counts as queued before it.
    static constexpr qint64 queued_ms = 100;

    explicit NavigationInput(QObject* parent = nullptr);

    // Takes the mouse and key presses of a navigation button from now on
    // (and its click focus, see above).
    void watchButton(QAbstractButton* button);
    // Takes Return and Enter of a field whose Return is Next.
    void watchReturn(QWidget* field);
    // Takes double clicks on a list whose double click is Next (the widget
    // that gets the mouse events: a view's viewport).
    void watchDoubleClick(QWidget* area);

    // A page has been shown (also the same page again).
    void pageShown();
    // The pages shown so far; each page shown is a new visit.
    std::uint64_t visit() const { return visit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Burst {
        qint64 started = std::numeric_limits<qint64>::min();
        qint64 last = std::numeric_limits<qint64>::min();
    };
    // Adds a press made now to its device's burst; true when it may act.
    bool take(Burst& burst, qint64 interval_ms);
    // Whether a mouse press on a watched button acts; it then takes the
    // click focus.
    bool takeButtonPress(QAbstractButton* button, QMouseEvent* press);

    Burst mouse_;
    Burst keys_;
    qint64 shown_at_ = std::numeric_limits<qint64>::min();
    std::uint64_t visit_ = 0;
    QList<QPointer<QAbstractButton>> buttons_;
    QList<QPointer<QAbstractButton>> click_focus_;  // watched buttons that a click focuses
    // The button the left mouse button went down on, until it comes up; and
    // the one held down across a page switch, until it is let go.
    QPointer<QAbstractButton> mouse_down_on_;
    QPointer<QAbstractButton> held_;
    QList<QPointer<QWidget>> return_fields_;
    QList<QPointer<QWidget>> double_click_areas_;
};

}  // namespace wizard
