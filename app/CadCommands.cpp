// The main window's CAD commands: thin handlers over cad/, and the view the commands see of the window.
#include "app/IJcad23_ZeltoUnit.h"

#include "cad/Commands.h"
#include "transform/MessageSink.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QToolButton>
#include <QWindow>

#include <optional>

// Brings a window to the front: a window of this program is raised and activated; another program's
// window (the CAD's) gets an activation request where the window system takes one. Qt has no
// counterpart of attaching thread input, so the plain foreground request is this same call.
void ForceForeground(quint64 window) {
    if (window == 0)
        return;
    if (QWidget* own = QWidget::find(WId(window))) {
        QWidget* top = own->window();
        top->raise();
        top->activateWindow();
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    std::unique_ptr<QWindow> foreign(QWindow::fromWinId(WId(window)));
    if (foreign)
        foreign->requestActivate();
}

namespace {

class FormView final : public cad::CommandView {
public:
    explicit FormView(TZeltoMainForm& form) : f(form) {}

    QString stepXText() const override { return f.Edit1->text(); }
    QString stepYText() const override { return f.Edit2->text(); }
    void information(const QString& text) override { xform::messages().information(text); }

    void bringCadToFront(quint64 cadWindow) override { ForceForeground(cadWindow); }
    void bringEditorToFront() override { ForceForeground(quint64(f.effectiveWinId())); }
    // A window coming back from the task bar takes a moment before it answers clicks: a pick started
    // at once would lose the person's first ones.
    void waitAfterRestore() override { QThread::msleep(500); }
    void cadWriteStarted() override { f.AcadRunFlag = true; }
    bool acquireMTextAndAttributes() const override { return f.mtextAndAttributesItem->isChecked(); }

    void beginLongOperation() override {
        op.emplace(f);
        f.showProgress(true);
    }
    void endLongOperation() override {
        f.showProgress(false);
        op.reset();
    }
    bool pump() override { return op ? op->pump() : true; }
    void beginPickWait() override { f.beginPickWait(); }
    void endPickWait() override { f.endPickWait(); }
    void setProgress(const QString& text) override { f.Label2->setText(text); }

    void showAcquired(const QStringList& lines) override {
        f.undoFlag = false;
        f.SpeedButton4->setEnabled(false);
        f.setEditorLines(lines);
        QTextCursor c = f.Memo1->textCursor();
        c.setPosition(0);
        f.Memo1->setTextCursor(c);
    }
    void setStepTexts(const QString& dx, const QString& dy) override {
        f.Edit1->setText(dx);
        f.Edit2->setText(dy);
    }
    void setStepWarning(bool zero) override {
        for (QLineEdit* edit : {f.Edit1, f.Edit2}) {
            QPalette p = edit->palette();
            p.setColor(QPalette::Text, zero ? QColor(Qt::red) : QColor(Qt::black));
            edit->setPalette(p);
        }
    }
    void offerCommands(bool writeBack, bool align) override {
        f.SpeedButton2->setEnabled(writeBack);
        f.SpeedButton6->setEnabled(align);
    }

private:
    TZeltoMainForm& f;
    std::optional<TZeltoMainForm::LongOperation> op;
};

} // namespace

void TZeltoMainForm::runCadCommand(const std::function<void(cad::Connector&, cad::CommandView&)>& command) {
    if (busy() || !cadConnector)
        return;
    xform::guarded([&] {
        FormView view(*this);
        command(*cadConnector, view);
    });
}

void TZeltoMainForm::SpeedButton1Click() {
    runCadCommand(
        [this](cad::Connector& cad, cad::CommandView& view) { cad::acquireTexts(cad, textRecs, view); });
}

void TZeltoMainForm::SpeedButton2Click() {
    runCadCommand([this](cad::Connector& cad, cad::CommandView& view) {
        cad::writeBackTexts(cad, textRecs, editorLines(), view);
    });
}

void TZeltoMainForm::SpeedButton6Click() {
    runCadCommand([this](cad::Connector& cad, cad::CommandView& view) {
        cad::alignTexts(cad, textRecs, editorLines(), view);
    });
}

bool TZeltoMainForm::Memo1KeyPress(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || !(event->modifiers() & Qt::ControlModifier))
        return false;
    SpeedButton2Click();
    ForceForeground(quint64(effectiveWinId()));
    return true;
}
