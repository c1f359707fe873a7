<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>Alles speichern</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Ja, &amp;alle</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>N&amp;ein, keine</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Voreinstellungen</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Show Details...</source>
        <translation>Details einblenden...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>Details ausblenden...</translation>
    </message>
    <message>
        <source>About Qt</source>
        <translation>Über Qt</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Look in:</source>
        <translation>Suchen in:</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>Datei&amp;name:</translation>
    </message>
    <message>
        <source>Files of type:</source>
        <translation>Dateien des Typs:</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Choose</source>
        <translation>&amp;Auswählen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vor</translation>
    </message>
    <message>
        <source>Parent Directory</source>
        <translation>Übergeordnetes Verzeichnis</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>Neues Verzeichnis erstellen</translation>
    </message>
    <message>
        <source>List View</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Detail View</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>Verzeichnis:</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Umbenennen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Show &amp;hidden files</source>
        <translation>&amp;Versteckte Dateien anzeigen</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>&amp;Neues Verzeichnis</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>Mein Computer</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Go forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Go to the parent directory</source>
        <translation>Gehe zum übergeordneten Verzeichnis</translation>
    </message>
    <message>
        <source>Create a New Folder</source>
        <translation>Neues Verzeichnis erstellen</translation>
    </message>
    <message>
        <source>Change to list view mode</source>
        <translation>Wechsle zur Listenansicht</translation>
    </message>
    <message>
        <source>Change to detail view mode</source>
        <translation>Wechsle zur Detailansicht</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>Seitenleiste</translation>
    </message>
    <message>
        <source>List of places and bookmarks</source>
        <translation>Liste der Orte und Lesezeichen</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Datei öffnen</translation>
    </message>
</context>
<context>
    <name>QFileSystemModel</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>Änderungsdatum</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
</context>
<context>
    <name>QWidgetTextControl</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Wieder&amp;herstellen</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Copy &amp;Link Location</source>
        <translation>&amp;Link-Adresse kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Einf&amp;ügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Wieder&amp;herstellen</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Einf&amp;ügen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Custom FW</source>
        <translation>Eigene FW</translation>
    </message>
    <message>
        <source>Tabrix Serial Number:</source>
        <translation>Tabrix-Seriennummer:</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Current Tabrix Firmware Version:</source>
        <translation>Aktuelle Tabrix-Firmware-Version:</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;The selected firmware will be downloaded to the Tabrix&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die ausgewählte Firmware wird auf den Tabrix übertragen&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>This utility will update the firmware of your Tabrix instrument.&lt;br&gt;&lt;br&gt;&lt;b&gt;Please follow on screen instructions very carefully as a failure in the update process may render your instrument unusable.&lt;/b&gt;</source>
        <translation>Dieses Programm aktualisiert die Firmware Ihres Tabrix-Instruments.&lt;br&gt;&lt;br&gt;&lt;b&gt;Bitte befolgen Sie die Anweisungen auf dem Bildschirm sehr sorgfältig, da ein Fehler bei der Aktualisierung Ihr Instrument unbrauchbar machen kann.&lt;/b&gt;</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Update Tabrix firmware</source>
        <comment>Menu entry</comment>
        <translation>Tabrix-Firmware &amp;aktualisieren</translation>
    </message>
    <message>
        <source>&amp;Record USB session...</source>
        <comment>Menu entry</comment>
        <translation>USB-Sitzung auf&amp;zeichnen...</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <comment>Menu entry</comment>
        <translation>&amp;Verlauf...</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Service</source>
        <translation>&amp;Service</translation>
    </message>
    <message>
        <source>USB session recorded in %1</source>
        <translation>USB-Sitzung aufgezeichnet in %1</translation>
    </message>
    <message>
        <source>Record USB session</source>
        <translation>USB-Sitzung aufzeichnen</translation>
    </message>
    <message>
        <source>USB session recordings (*.jsonl)</source>
        <translation>USB-Sitzungsaufzeichnungen (*.jsonl)</translation>
    </message>
    <message>
        <source>Recording the USB session in %1</source>
        <translation>Die USB-Sitzung wird in %1 aufgezeichnet</translation>
    </message>
    <message>
        <source>The program was asked to end. It ends as soon as that leaves the Tabrix with working firmware: before the download begins, or when it is complete.</source>
        <translation>Das Programm soll beendet werden. Es endet, sobald der Tabrix dabei eine funktionsfähige Firmware behält: vor Beginn der Übertragung oder nach ihrem Abschluss.</translation>
    </message>
    <message>
        <source>Close any Vela application</source>
        <comment>MsgBox1 title</comment>
        <translation>Alle Vela-Anwendungen schließen</translation>
    </message>
    <message>
        <source>Please close all applications that use the Tabrix instrument.</source>
        <comment>MsgBox1 text</comment>
        <translation>Bitte schließen Sie alle Anwendungen, die das Tabrix-Instrument verwenden.</translation>
    </message>
    <message>
        <source>Do you want to update this Tabrix?</source>
        <comment>MsgBox1 title</comment>
        <translation>Möchten Sie diesen Tabrix aktualisieren?</translation>
    </message>
    <message>
        <source>Follow the on screen instructions carefully.</source>
        <comment>MsgBox1 text</comment>
        <translation>Befolgen Sie die Anweisungen auf dem Bildschirm sorgfältig.</translation>
    </message>
    <message>
        <source>Do not disconnect the instrument or power down your computer during the update procedure as failure to complete the procedure may render the instrument unusable</source>
        <comment>MsgBox2 title</comment>
        <translation>Trennen Sie das Instrument während der Aktualisierung nicht und schalten Sie den Computer nicht aus, denn eine nicht abgeschlossene Aktualisierung kann das Instrument unbrauchbar machen</translation>
    </message>
    <message>
        <source>The update procedure will take a few moments and you will be notified when it is complete.</source>
        <comment>MsgBox2 text</comment>
        <translation>Die Aktualisierung dauert einen Moment; Sie werden benachrichtigt, sobald sie abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Tabrix Firmware (*.txf)</source>
        <translation>Tabrix-Firmware (*.txf)</translation>
    </message>
    <message>
        <source>Firmware file not found.</source>
        <translation>Firmware-Datei nicht gefunden.</translation>
    </message>
    <message>
        <source>Firmware update failed</source>
        <comment>MsgBox title</comment>
        <translation>Firmware-Aktualisierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Successfully updated firmware.
Please unplug and replug your Tabrix now.</source>
        <comment>MsgBox text</comment>
        <translation>Die Firmware wurde erfolgreich aktualisiert.
Bitte trennen Sie den Tabrix jetzt und schließen Sie ihn wieder an.</translation>
    </message>
    <message>
        <source>Successfully updated firmware.</source>
        <comment>MsgBox text</comment>
        <translation>Die Firmware wurde erfolgreich aktualisiert.</translation>
    </message>
    <message>
        <source>Update successful</source>
        <comment>MsgBox title</comment>
        <translation>Aktualisierung erfolgreich</translation>
    </message>
    <message>
        <source>About %1</source>
        <comment>Window title. %1=application name</comment>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;Version %2&lt;/p&gt;&lt;p&gt;Built-in Tabrix firmware %3&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; %4-%5 Kalder&lt;/p&gt;</source>
        <comment>Text in about window. %1=AppName. %2=AppVersion. %3=FirmwareVersion. %4=LaunchYear. %5=CurentYear</comment>
        <translation>&lt;h3&gt;%1&lt;/h3&gt;&lt;p&gt;Version %2&lt;/p&gt;&lt;p&gt;Integrierte Tabrix-Firmware %3&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; %4-%5 Kalder&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Update in progress</source>
        <comment>MsgBox title</comment>
        <translation>Aktualisierung läuft</translation>
    </message>
    <message>
        <source>Wait until download has been completed.</source>
        <translation>Bitte warten Sie, bis die Übertragung abgeschlossen ist.</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Tabrix with serial number %1 connected (firmware %2).</source>
        <translation>Tabrix mit der Seriennummer %1 angeschlossen (Firmware %2).</translation>
    </message>
    <message>
        <source>Tabrix with serial number %1 disconnected.</source>
        <translation>Tabrix mit der Seriennummer %1 getrennt.</translation>
    </message>
    <message>
        <source>The file is too large to be a Tabrix firmware: a firmware file holds at most %1 bytes.</source>
        <translation>Die Datei ist zu groß für eine Tabrix-Firmware: Eine Firmware-Datei umfasst höchstens %1 Bytes.</translation>
    </message>
    <message>
        <source>The firmware file could not be read.</source>
        <translation>Die Firmware-Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1: %2 bytes, too few for a firmware</source>
        <translation>%1: %2 Bytes, zu wenig für eine Firmware</translation>
    </message>
    <message>
        <source>This file is not a firmware the Tabrix can take: %1</source>
        <translation>Diese Datei ist keine Firmware, die der Tabrix annehmen kann: %1</translation>
    </message>
    <message>
        <source>(Tabrix with serial number %1)</source>
        <translation>(Tabrix mit der Seriennummer %1)</translation>
    </message>
    <message>
        <source>The Tabrix may be left without working firmware. To restore it, keep it connected (plug it in again if it was pulled out) and update it again from the Service menu: Service &gt; Update Tabrix firmware. If that fails again, update it with the built-in firmware: clear "Custom FW" first.</source>
        <translation>Der Tabrix hat möglicherweise keine funktionsfähige Firmware mehr. Um ihn wiederherzustellen, lassen Sie ihn angeschlossen (schließen Sie ihn wieder an, falls er getrennt wurde) und aktualisieren Sie ihn erneut über das Menü „Service“: Service &gt; Tabrix-Firmware aktualisieren. Schlägt das wieder fehl, aktualisieren Sie ihn mit der integrierten Firmware: Entfernen Sie dazu zuerst das Häkchen bei „Eigene FW“.</translation>
    </message>
    <message>
        <source>The Tabrix may be left without working firmware. To restore it, keep it connected (plug it in again if it was pulled out) and update it again from the Service menu: Service &gt; Update Tabrix firmware.</source>
        <translation>Der Tabrix hat möglicherweise keine funktionsfähige Firmware mehr. Um ihn wiederherzustellen, lassen Sie ihn angeschlossen (schließen Sie ihn wieder an, falls er getrennt wurde) und aktualisieren Sie ihn erneut über das Menü „Service“: Service &gt; Tabrix-Firmware aktualisieren.</translation>
    </message>
    <message>
        <source>If it does not appear, check the USB cable and that the Tabrix USB driver is installed (the Device Manager lists the table with its driver); tabrix-fwupdate doctor checks the driver.</source>
        <translation>Erscheint er nicht, prüfen Sie das USB-Kabel und ob der USB-Treiber des Tabrix installiert ist (der Geräte-Manager führt den Tisch mit seinem Treiber auf); tabrix-fwupdate doctor prüft den Treiber.</translation>
    </message>
    <message>
        <source>If it does not appear, check the USB cable and that you may use the device (the udev rule for the Tabrix); run tabrix-fwupdate doctor, which names what is missing.</source>
        <translation>Erscheint er nicht, prüfen Sie das USB-Kabel und ob Sie das Gerät verwenden dürfen (die udev-Regel für den Tabrix); tabrix-fwupdate doctor nennt, was fehlt.</translation>
    </message>
    <message>
        <source>No Tabrix is connected. Connect the table with its USB cable and switch it on; it is shown here within a few seconds.</source>
        <translation>Es ist kein Tabrix angeschlossen. Schließen Sie den Tisch mit seinem USB-Kabel an und schalten Sie ihn ein; er erscheint hier nach wenigen Sekunden.</translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>Unfinished</source>
        <translation>Nicht beendet</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <source>Declined</source>
        <translation>Abgelehnt</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Not supported</source>
        <translation>Nicht unterstützt</translation>
    </message>
    <message>
        <source>Table unavailable</source>
        <translation>Tabrix nicht erreichbar</translation>
    </message>
    <message>
        <source>Bad image</source>
        <translation>Ungültige Firmware</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Übertragung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>Unterbrochen</translation>
    </message>
    <message>
        <source>No history is kept: the program was started with --no-history.</source>
        <translation>Es wird kein Verlauf geführt: Das Programm wurde mit --no-history gestartet.</translation>
    </message>
    <message>
        <source>This build of the updater keeps no history.</source>
        <translation>Diese Ausgabe des Programms führt keinen Verlauf.</translation>
    </message>
    <message>
        <source>There is no place for the history file: neither XDG_DATA_HOME nor HOME is set.</source>
        <translation>Für die Verlaufsdatei gibt es keinen Ort: Weder XDG_DATA_HOME noch HOME ist gesetzt.</translation>
    </message>
    <message>
        <source>No update is on record yet: the history file %1 does not exist.</source>
        <translation>Noch ist keine Aktualisierung verzeichnet: Die Verlaufsdatei %1 existiert nicht.</translation>
    </message>
    <message>
        <source>Update history</source>
        <translation>Aktualisierungsverlauf</translation>
    </message>
    <message>
        <source>Only the connected table (%1)</source>
        <translation>Nur der angeschlossene Tabrix (%1)</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Zeitpunkt</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Firmware before</source>
        <translation>Firmware vorher</translation>
    </message>
    <message>
        <source>Image written</source>
        <translation>Geschriebene Firmware</translation>
    </message>
    <message>
        <source>Firmware after</source>
        <translation>Firmware nachher</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Computer / user</source>
        <translation>Computer / Benutzer</translation>
    </message>
    <message>
        <source>Export to CSV...</source>
        <translation>Als CSV exportieren...</translation>
    </message>
    <message>
        <source>No update is on record in %1.</source>
        <translation>In %1 ist keine Aktualisierung verzeichnet.</translation>
    </message>
    <message>
        <source>The newest %1 updates in %2; the export writes every one.</source>
        <translation>Die neuesten %1 Aktualisierungen in %2; der Export schreibt alle.</translation>
    </message>
    <message>
        <source>Updates on record in %1.</source>
        <translation>Verzeichnete Aktualisierungen in %1.</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>Der Verlauf kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>built-in %1</source>
        <translation>eingebaut %1</translation>
    </message>
    <message>
        <source>%1 bytes, SHA-256 %2</source>
        <translation>%1 Bytes, SHA-256 %2</translation>
    </message>
    <message>
        <source>Export the update history</source>
        <translation>Aktualisierungsverlauf exportieren</translation>
    </message>
    <message>
        <source>Comma-separated values (*.csv)</source>
        <translation>Kommagetrennte Werte (*.csv)</translation>
    </message>
    <message>
        <source>Export to CSV</source>
        <translation>Als CSV exportieren</translation>
    </message>
    <message>
        <source>The history was written to %1.</source>
        <translation>Der Verlauf wurde in %1 geschrieben.</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>No Tabrix connected</source>
        <translation>Kein Tabrix angeschlossen</translation>
    </message>
    <message>
        <source>Connect an Tabrix instrument.</source>
        <translation>Schließen Sie ein Tabrix-Instrument an.</translation>
    </message>
    <message>
        <source>This Tabrix is already in use</source>
        <translation>Dieser Tabrix wird bereits verwendet</translation>
    </message>
    <message>
        <source>Please quit all Vela applications first.</source>
        <translation>Bitte beenden Sie zuerst alle Vela-Anwendungen.</translation>
    </message>
    <message>
        <source>Tabrix disconnected</source>
        <translation>Tabrix getrennt</translation>
    </message>
    <message>
        <source>Please disconnect and reconnect the Tabrix and try it again.</source>
        <translation>Bitte trennen Sie den Tabrix, schließen Sie ihn wieder an und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Can't get Firmware version</source>
        <translation>Firmware-Version nicht lesbar</translation>
    </message>
    <message>
        <source>Tabrix not supported</source>
        <translation>Tabrix nicht unterstützt</translation>
    </message>
    <message>
        <source>The updater does not support this Tabrix. It has an unsupported Serial Number.

Serialnumber: %1
Bootloader Version: %2
Firmware Version: %3
Print Version: %4</source>
        <translation>Der Updater kann diesen Tabrix nicht aktualisieren: Seine Seriennummer ist ungültig.

Seriennummer: %1
Bootloader-Version: %2
Firmware-Version: %3
Druckversion: %4</translation>
    </message>
</context>
<context>
    <name>TabrixFWUpdater</name>
    <message>
        <source>No update required</source>
        <translation>Keine Aktualisierung erforderlich</translation>
    </message>
    <message>
        <source>This Tabrix is already up to date.</source>
        <translation>Dieser Tabrix ist bereits auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>No valid firmware (%1)</source>
        <translation>Keine gültige Firmware (%1)</translation>
    </message>
    <message>
        <source>none</source>
        <comment>firmware version of a table without firmware</comment>
        <translation>keine</translation>
    </message>
</context>
<context>
    <name>UpdaterController</name>
    <message>
        <source>Update in progress</source>
        <translation>Aktualisierung läuft</translation>
    </message>
    <message>
        <source>Wait until download has been completed.</source>
        <translation>Bitte warten Sie, bis die Übertragung abgeschlossen ist.</translation>
    </message>
</context>
<context>
    <name>UpdaterThread</name>
    <message>
        <source>&lt;br&gt;Start update Tabrix with serial number %1</source>
        <comment>%1 is Serial number</comment>
        <translation>&lt;br&gt;Aktualisierung des Tabrix mit der Seriennummer %1 beginnt</translation>
    </message>
    <message>
        <source>&lt;br&gt;The update&apos;s record could not be written to the history: %1</source>
        <translation>&lt;br&gt;Der Eintrag der Aktualisierung konnte nicht in den Verlauf geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Update stopped</source>
        <translation>Aktualisierung abgebrochen</translation>
    </message>
    <message>
        <source>The program was asked to end before the download began. The Tabrix is unchanged.</source>
        <translation>Das Programm sollte beendet werden, bevor die Übertragung begann. Der Tabrix ist unverändert.</translation>
    </message>
</context>
</TS>
