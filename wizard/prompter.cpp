// The real prompter: window-modal message boxes over the wizard window, the
// desktop's browser and the system beep. Nothing here runs a nested event
// loop: every answer arrives through the box's finished() signal.
#include "wizard/flow.h"

#include "ui/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace wizard {

namespace {

class WidgetPrompter final : public Prompter {
public:
    void message(const QString& text, std::function<void()> dismissed) override
    {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, ui::Main::existing());
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)](int) {
            if (dismissed)
                dismissed();
        });
        box->open();
    }

    void confirm(const Confirmation& dialog, std::function<void(bool)> answered) override
    {
        auto* box = new QMessageBox(ui::Main::existing());
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(dialog.message);
        box->setInformativeText(dialog.explanation);
        QPushButton* action = box->addButton(dialog.action_caption, QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(dialog.action_is_default ? action : cancel);
        box->setEscapeButton(cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, cancel, answered = std::move(answered)](int) {
            if (answered)
                answered(box->clickedButton() != cancel);
        });
        box->open();
    }

    void beep() override { QApplication::beep(); }

    void openUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

}  // namespace

std::unique_ptr<Prompter> makeWidgetPrompter()
{
    return std::make_unique<WidgetPrompter>();
}

}  // namespace wizard
