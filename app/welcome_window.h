// The welcome window: the edition's welcome picture and a START button. It
// hands over to the wizard window 2000 ms after it opens, or at once on START,
// and closes itself.
#pragma once

#include "ui/window_instance.h"

#include <QPixmap>
#include <QWidget>

class QPushButton;
namespace platform {
class Timer;
}

namespace app {

class Quorin1 : public QWidget, public ui::WindowInstance<Quorin1> {
    Q_OBJECT
public:
    Quorin1();

    void setBackdrop(const QPixmap& picture);
    QPixmap backdrop() const { return backdrop_; }

    // Controls.
    QPushButton* BTN_Next = nullptr;
    platform::Timer* Timer1 = nullptr;

    // Handlers.
    void BTN_Next_Action();
    void Timer1_Action();
    void Event_Open();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();

    QPixmap backdrop_;
};

}  // namespace app
