// The window under a German system locale: the catalogue that start-up loads translates the
// window, its menus, the boxes of the update flow with Qt's own buttons, and the messages of the
// update; what the device layers say stays English.
#include "WindowFixture.h"
#include "app/StartUp.h"

#include <QAbstractButton>
#include <QTranslator>

using namespace Kalder::Tabrix;

using namespace Kalder::Tabrix::App;

namespace {

class GermanWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartUp::LoadTranslator(mTranslator, "de_DE"));
        QCoreApplication::installTranslator(&mTranslator);
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        QCoreApplication::removeTranslator(&mTranslator);
    }

    QTranslator mTranslator;
};

} // namespace

TEST_F(GermanWindowTest, UpdateFlowInGerman)
{
    openWindowWithTable();
    EXPECT_EQ(updateButton()->text(), "Aktualisieren");
    EXPECT_EQ(label("TabrixSerialNumberLabel"), "Tabrix-Seriennummer:");
    EXPECT_EQ(label("TabrixFirmwareVersionLabel"), "Aktuelle Tabrix-Firmwareversion:");
    EXPECT_NE(menuAction(QString::fromUtf8("Tabrix-Firmware &aktualisieren")), nullptr);
    EXPECT_NE(menuAction(QString::fromUtf8("&Über")), nullptr);

    QStringList buttons;
    mAnswerer.onBox = [&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            buttons << button->text();
    };
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.texts(),
              (std::vector<QString>{
                  QString::fromUtf8("Alle Vela-Anwendungen schließen"),
                  QString::fromUtf8("Möchten Sie diesen Tabrix aktualisieren?"),
                  QString::fromUtf8("Trennen Sie das Instrument während der Aktualisierung nicht und schalten Sie den "
                                    "Computer nicht aus, denn eine nicht abgeschlossene Aktualisierung kann das "
                                    "Instrument unbrauchbar machen"),
                  "Aktualisierung erfolgreich"}));
    EXPECT_EQ(mAnswerer.seen().back().informativeText, "Die Firmware wurde erfolgreich aktualisiert.");
    EXPECT_TRUE(buttons.contains("Abbrechen")) << buttons.join(", ").toStdString();
    EXPECT_TRUE(logLines().contains("Aktualisierung des Tabrix mit der Seriennummer 12345 beginnt"));
}

TEST_F(GermanWindowTest, TheDeviceLayersMessageStaysEnglish)
{
    openWindowWithTable();
    Kalder::DeviceDriver::Tabrix::Sim::Fault fault;
    fault.kind = Kalder::DeviceDriver::Tabrix::Sim::FaultKind::BlankCheckFail;
    fault.letters = "u3";
    SimBus::instance().table("table")->addFault(fault);
    for (int i = 0; i < 4; ++i)
        mAnswerer.answer(QMessageBox::Ok);
    pressUpdate();
    ASSERT_TRUE(waitForBoxes(4));
    EXPECT_EQ(mAnswerer.seen().back().text, "Firmware-Aktualisierung fehlgeschlagen");
    EXPECT_EQ(logLines().last(), "[Blankcheck failed in sector 4.]");
    EXPECT_EQ(label("fwLabel"), "keine") << "the table holds no working firmware";
}
