/*
 * Polls the application's top-level widgets for a visible QMessageBox it has not handled yet. For
 * each one it records the texts, buttons, default button, modality, icon, parent and last-row
 * spacer width into a SeenBox, then calls onBox. It then presses the next scripted answer, or
 * Cancel if the box offers it and Ok otherwise. Boxes already handled are kept as QPointers in
 * mAnswered, so each box is answered once, and at most one box is handled per timer tick.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers) : mAnswers(std::move(answers))
{
    connect(&mTimer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    // The timer also fires inside the nested event loop that a modal box runs, which is how a box
    // opened with exec() is found while the code that opened it is still blocked.
    mTimer.start(5);
}

std::vector<QString> MessageBoxAnswerer::texts() const
{
    std::vector<QString> result;
    for (const SeenBox& box : mSeen)
        result.push_back(box.text);
    return result;
}

void MessageBoxAnswerer::poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible())
            continue;
        // A deleted box turns its QPointer in mAnswered null, so a new box created at the same
        // address is not taken for one already answered.
        if (std::find(mAnswered.begin(), mAnswered.end(), box) != mAnswered.end())
            continue;
        mAnswered.emplace_back(box);

        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.detailedText = box->detailedText();
        seen.buttons = box->standardButtons();
        if (box->defaultButton() != nullptr)
            seen.defaultButton = box->standardButton(box->defaultButton());
        seen.modality = box->windowModality();
        seen.icon = box->iconPixmap();
        seen.parent = box->parentWidget();
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            // A spacer counts only if it lies in the grid's last row, starts at column 0 and spans
            // every column; any other spacer leaves the width at -1.
            const int lastRow = grid->rowCount() - 1;
            for (int i = 0; i < grid->count(); ++i) {
                int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
                grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                QSpacerItem* spacer = grid->itemAt(i)->spacerItem();
                if (spacer != nullptr && row == lastRow && column == 0 && columnSpan == grid->columnCount())
                    seen.lastRowSpacerWidth = spacer->sizeHint().width();
            }
        }

        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (!mAnswers.empty()) {
            answer = mAnswers.front();
            mAnswers.pop_front();
        } else {
            seen.scripted = false;
            answer = (seen.buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
        }
        mSeen.push_back(seen);
        const QPointer<QMessageBox> watched(box);
        if (onBox)
            onBox(*box);
        // kLeaveOpen is NoButton, so a box scripted with leaveOpen is recorded but not pressed;
        // onBox may also have closed or deleted the box, and then there is nothing left to press.
        if (answer == kLeaveOpen || watched.isNull() || !box->isVisible())
            return;
        // A box that lacks the scripted button is ended with done(answer) instead, so the answer
        // still reaches whoever is waiting on the box.
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->done(answer);
        return; // one box per tick: the next one opens inside the nested loop this click ends
    }
}
