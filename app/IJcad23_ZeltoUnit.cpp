// The main window: controls, shell handlers, housekeeping timer, undo and the long-operation protocol.
#include "app/IJcad23_ZeltoUnit.h"

#include "transform/TextLines.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

cad::TextRecs textRecs;

TZeltoMainForm::TZeltoMainForm(std::shared_ptr<cad::Connector> connector, QWidget* parent)
    : QWidget(parent), cadConnector(std::move(connector)) {
    Memo1 = new QPlainTextEdit(this);
    SpeedButton5 = new QToolButton(this);
}

TZeltoMainForm::~TZeltoMainForm() = default;

void TZeltoMainForm::UndoMark(bool) {}
QStringList TZeltoMainForm::editorLines() const {
    return text::splitLines(Memo1->toPlainText());
}
void TZeltoMainForm::setEditorLines(const QStringList& lines) {
    Memo1->setPlainText(text::joinLines(lines));
}
int TZeltoMainForm::caretLine() const {
    QTextCursor c = Memo1->textCursor();
    return Memo1->document()->findBlock(c.selectionStart()).blockNumber();
}
bool TZeltoMainForm::pumpMessages() {
    QCoreApplication::processEvents();
    return runFlag;
}
TZeltoMainForm::LongOperation::LongOperation(TZeltoMainForm& f) : form(f) {
    ++form.longOpDepth;
    form.runFlag = true;
    form.SpeedButton5->setEnabled(true);
}
TZeltoMainForm::LongOperation::~LongOperation() {
    --form.longOpDepth;
    form.runFlag = false;
    form.SpeedButton5->setEnabled(false);
}
QString TZeltoMainForm::selectedMemoText() const {
    return text::fromSelectedText(Memo1->textCursor().selectedText());
}
void TZeltoMainForm::replaceMemoSelection(const QString& t) {
    Memo1->textCursor().insertText(t);
}
void TZeltoMainForm::Timer1Timer() {}
void TZeltoMainForm::PopupMenu1Popup() {}
void TZeltoMainForm::SpeedButton3Click() {}
void TZeltoMainForm::SpeedButton4Click() {}
void TZeltoMainForm::SpeedButton5Click() {}
void TZeltoMainForm::N10Click() {}
void TZeltoMainForm::N11Click() {}
void TZeltoMainForm::N12Click() {}
void TZeltoMainForm::N20Click() {}
void TZeltoMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
}
void TZeltoMainForm::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
}
bool TZeltoMainForm::eventFilter(QObject* w, QEvent* e) {
    return QWidget::eventFilter(w, e);
}
void TZeltoMainForm::FormCreate() {}
void TZeltoMainForm::FormCloseQuery() {}
void TZeltoMainForm::syncGutterScroll() {}
QString iniFilePath() {
    return {};
}
