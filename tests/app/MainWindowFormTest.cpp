// The window as it opens: its widgets, texts, sizes and layouts, its menus, its title, and the
// hidden Custom FW option with the clicks that show it and those that must not.
#include "WindowFixture.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLayout>
#include <QMenu>

namespace {

// One row of the expected-widget table: the object name, the exact meta-object class name, and the
// expected text. A null text skips the text check, but an empty string requires empty text, which
// is how mImageLabel is pinned to show no text.
struct WidgetCase {
    const char* name;
    const char* className;
    const char* text; ///< nullptr: not checked
};

// Checked row by row by WidgetsHaveTheirNamesClassesAndTexts. A widget added to the form is pinned
// only once it has a row here.
const WidgetCase kWidgets[] = {
    {"centralwidget", "QWidget", nullptr},
    {"mImageLabel", "QLabel", ""},
    {"customFWcheckBox", "QCheckBox", "Custom FW"},
    {"mMessageEdit", "QTextEdit", nullptr},
    {"TabrixSerialNumberLabel", "QLabel", "Tabrix Serial Number:"},
    {"snLabel", "QLabel", "-"},
    {"TabrixFirmwareVersionLabel", "QLabel", "Current Tabrix Firmware Version:"},
    {"fwLabel", "QLabel", "-"},
    {"mProgressBar", "QProgressBar", nullptr},
    {"mPushButtonQuit", "QPushButton", "Quit"},
    {"mPushButtonUpdate", "QPushButton", "Update"},
    {"menubar", "QMenuBar", nullptr},
};

// Label text for a QLabel and button text for any QAbstractButton (this covers the QPushButton and
// QCheckBox rows); for any other class it returns an empty string. So a text given for such a row
// is compared against "".
QString textOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

} // namespace

class MainWindowFormTest : public WindowFixture {};

TEST_F(MainWindowFormTest, WidgetsHaveTheirNamesClassesAndTexts)
{
    openWindow();
    // SCOPED_TRACE puts the row's name on every failure inside the loop.
    for (const WidgetCase& c : kWidgets) {
        SCOPED_TRACE(c.name);
        QWidget* found = widget(c.name);
        // ASSERT rather than EXPECT, because the next lines dereference the found widget; a
        // missing widget ends the test here.
        ASSERT_NE(found, nullptr);
        // The class name is compared as a string, so a subclass of the expected class fails even
        // though qobject_cast would accept it.
        EXPECT_STREQ(found->metaObject()->className(), c.className);
        if (c.text != nullptr) {
            EXPECT_EQ(textOf(found), QString::fromUtf8(c.text));
        }
    }
    // Checks that the table's central widget and menu bar are the very objects the window uses,
    // not merely objects with the same names.
    EXPECT_EQ(mWindow->objectName(), "MainWindow");
    EXPECT_EQ(mWindow->centralWidget(), widget("centralwidget"));
    EXPECT_EQ(mWindow->menuBar(), widget("menubar"));
}

TEST_F(MainWindowFormTest, WidgetPropertiesAndLayouts)
{
    openWindow();
    EXPECT_EQ(mWindow->windowTitle(), "Tabrix Firmware Updater 1.07");
    EXPECT_EQ(mWindow->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(mWindow->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    auto* image = widget<QLabel>("mImageLabel");
    // The maximum is 96 by 96 while the pixmap is 256 by 256, and with scaled contents the picture
    // is shrunk to fit rather than cropped.
    EXPECT_EQ(image->maximumSize(), QSize(96, 96));
    EXPECT_TRUE(image->hasScaledContents());
    EXPECT_EQ(image->pixmap().size(), QSize(256, 256));
    // Alignment is tested flag by flag, so other flags may be combined with left and top.
    EXPECT_TRUE(image->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(image->alignment() & Qt::AlignTop);

    EXPECT_EQ(log()->minimumSize(), QSize(400, 150));
    EXPECT_TRUE(log()->isReadOnly());
    EXPECT_FALSE(log()->acceptDrops());
    EXPECT_EQ(widget("snLabel")->minimumWidth(), 100);
    EXPECT_EQ(widget("fwLabel")->minimumWidth(), 100);
    for (const char* name : {"snLabel", "fwLabel"})
        EXPECT_EQ(widget<QLabel>(name)->textInteractionFlags(), Qt::TextSelectableByMouse) << name << " can be copied";

    EXPECT_EQ(progressBar()->minimum(), 0);
    EXPECT_EQ(progressBar()->maximum(), 100);
    EXPECT_EQ(progressBar()->value(), 0);
    EXPECT_FALSE(progressBar()->isTextVisible());

    // At start Update is the default button, while Quit and the Custom FW check box are hidden.
    EXPECT_TRUE(updateButton()->isDefault());
    EXPECT_EQ(updateButton()->toolTip(),
              "<html><head/><body><p>The selected firmware will be downloaded to the Tabrix</p></body></html>");
    EXPECT_TRUE(quitButton()->isHidden());
    EXPECT_TRUE(customCheckBox()->isHidden());

    // horizontalLayout: bar, fixed spacer, Quit, Update.
    auto* row = mWindow->findChild<QHBoxLayout*>("horizontalLayout");
    ASSERT_NE(row, nullptr);
    // The count is asserted first because itemAt returns nullptr past the end, and the ->widget()
    // calls below would then crash.
    ASSERT_EQ(row->count(), 4);
    EXPECT_EQ(row->itemAt(0)->widget(), progressBar());
    // The spacer is asserted to exist before its sizePolicy is read through spacerItem().
    ASSERT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(1)->sizeHint(), QSize(40, 20));
    EXPECT_EQ(row->itemAt(1)->spacerItem()->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(row->itemAt(2)->widget(), quitButton());
    EXPECT_EQ(row->itemAt(3)->widget(), updateButton());

    auto* form = mWindow->findChild<QFormLayout*>("formLayout");
    ASSERT_NE(form, nullptr);
    // With FieldsStayAtSizeHint the value labels keep their hint width instead of stretching
    // across the row.
    EXPECT_EQ(form->fieldGrowthPolicy(), QFormLayout::FieldsStayAtSizeHint);
    EXPECT_EQ(form->itemAt(0, QFormLayout::LabelRole)->widget(), widget("TabrixSerialNumberLabel"));
    EXPECT_EQ(form->itemAt(0, QFormLayout::FieldRole)->widget(), widget("snLabel"));
    EXPECT_EQ(form->itemAt(1, QFormLayout::LabelRole)->widget(), widget("TabrixFirmwareVersionLabel"));
    EXPECT_EQ(form->itemAt(1, QFormLayout::FieldRole)->widget(), widget("fwLabel"));

    auto* left = mWindow->findChild<QVBoxLayout*>("verticalLayout");
    ASSERT_NE(left, nullptr);
    // The left column is the picture, the check box, then an expanding spacer that pushes both to
    // the top.
    ASSERT_EQ(left->count(), 3);
    EXPECT_EQ(left->itemAt(0)->widget(), image);
    EXPECT_EQ(left->itemAt(1)->widget(), customCheckBox());
    ASSERT_NE(left->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(left->itemAt(2)->sizeHint(), QSize(20, 13));
    EXPECT_EQ(left->itemAt(2)->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(MainWindowFormTest, MenusInOrderWithTheirEntries)
{
    openWindow();
    // Menus are compared by position, so reordering the menu bar fails this test.
    const QList<QAction*> menus = mWindow->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    const QStringList titles = {"&File", "&Service", "&Help"};
    const QList<QStringList> entries = {
        {"E&xit"}, {"&Update Tabrix firmware", "&Record USB session...", "&History..."}, {"&About"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menus[i]->text(), titles[i]);
        // The entry count is asserted before indexing actions()[j].
        ASSERT_EQ(menus[i]->menu()->actions().size(), entries[i].size());
        for (int j = 0; j < entries[i].size(); ++j) {
            QAction* entry = menus[i]->menu()->actions()[j];
            EXPECT_EQ(entry->text(), entries[i][j]);
            // No entry may carry a keyboard shortcut.
            EXPECT_TRUE(entry->shortcut().isEmpty());
        }
    }
}

TEST_F(MainWindowFormTest, WithoutTableNothingCanBeUpdated)
{
    openWindow();
    // With no table shown, the value labels keep "-". Update is unavailable both as a button and
    // as a menu entry, while About and Exit stay usable.
    EXPECT_EQ(label("snLabel"), "-");
    EXPECT_EQ(label("fwLabel"), "-");
    EXPECT_FALSE(updateButton()->isEnabled());
    EXPECT_FALSE(updateAction()->isEnabled());
    EXPECT_TRUE(aboutAction()->isEnabled());
    EXPECT_TRUE(exitAction()->isEnabled());
    EXPECT_TRUE(log()->toPlainText().startsWith("This utility will update the firmware of your Tabrix instrument."));
}

TEST_F(MainWindowFormTest, AboutBoxNamesProgramVersionsAndYears)
{
    openWindow();
    aboutAction()->trigger();
    // Exactly one box must appear. The parts are then matched with contains, so the wording around
    // them may change freely.
    ASSERT_EQ(mAnswerer.seen().size(), 1u);
    const SeenBox& box = mAnswerer.seen().front();
    EXPECT_EQ(box.title, "About Tabrix Firmware Updater");
    for (const char* part : {"Tabrix Firmware Updater", "1.0.70 Build (4590)", "1.07", "2005", "2014"})
        EXPECT_TRUE(box.text.contains(QString::fromLatin1(part))) << part << " in " << box.text.toStdString();
}

// One click variant on the picture: its modifiers, and whether the click shows the Custom FW
// option.
struct ClickCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool toggles;
};

class CustomOptionClickTest : public WindowFixture, public testing::WithParamInterface<ClickCase> {};

TEST_P(CustomOptionClickTest, OnlyShiftAltClickOnThePictureTogglesTheOption)
{
    openWindow();
    QWidget* picture = widget("mImageLabel");
    // The first click shows the option only for Shift+Alt. The second click hides it again, and
    // for every other variant it must still be hidden.
    QTest::mouseClick(picture, Qt::LeftButton, GetParam().modifiers);
    EXPECT_EQ(customCheckBox()->isVisible(), GetParam().toggles);
    QTest::mouseClick(picture, Qt::LeftButton, GetParam().modifiers);
    EXPECT_FALSE(customCheckBox()->isVisible()) << "a second click puts it back";
}

// Only the exact Shift+Alt pair toggles; adding Ctrl, or using Shift or Alt alone, must not. Each
// case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, CustomOptionClickTest,
    testing::Values(ClickCase{"ShiftAlt", Qt::ShiftModifier | Qt::AltModifier, true},
                    ClickCase{"Plain", Qt::NoModifier, false}, ClickCase{"Shift", Qt::ShiftModifier, false},
                    ClickCase{"Alt", Qt::AltModifier, false},
                    ClickCase{"ShiftAltCtrl", Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowFormTest, ShiftAltClickElsewhereDoesNotToggle)
{
    openWindow();
    QTest::mouseClick(widget("snLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    // The click goes to the viewport because a QTextEdit receives its mouse events there.
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(customCheckBox()->isHidden());
}

TEST_F(MainWindowFormTest, HidingTheOptionWithdrawsIt)
{
    openWindow();
    QTest::mouseClick(widget("mImageLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    // The option is checked while visible, so the next assertions prove that hiding it also
    // unchecks it.
    customCheckBox()->setChecked(true);
    QTest::mouseClick(widget("mImageLabel"), Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(customCheckBox()->isHidden());
    EXPECT_FALSE(customCheckBox()->isChecked());
}
