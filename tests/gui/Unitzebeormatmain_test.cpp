/*
 * Tests the key conversion window TFormzebformatmain: its control names, texts, tab order,
 * accessibility, layout under different fonts and window sizes, and the dialogs it opens. Workflow
 * tests swap the real dialogs for a TFakeUi through setUiOverride, which records every message and
 * answers the folder choice, then click the button and check lastResult and the files written into
 * a temporary copy of a fixture key folder. Dialog tests drive TQtConversionUi directly:
 * onNextModal schedules a check on the next modal dialog before the blocking call opens it, and
 * TTempSettings points QSettings at a temporary folder. TAppFont and settle change the application
 * font and let the resulting events run.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "app/core/zebmessages.h"
#include "app/core/zebversion.h"
#include "app/gui/Unitzebeormatmain.h"
#include "support/testsupport.h"

// Failure messages show texts as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Records what the window asks of the user; the folder choice answers with a fixed folder.
class TFakeUi : public TConversionUi {
public:
    // The answer to every folder request; left empty it acts as a cancelled choice.
    std::optional<std::filesystem::path> folder;
    // Counts folder requests, so a test can tell that validation stopped the workflow before any
    // dialog.
    int folderRequests = 0;
    std::u16string folderTitle;
    std::vector<std::u16string> messages, errors;
    // Records the title and returns the fixed folder without showing a dialog.
    std::optional<std::filesystem::path> chooseFolder(const std::u16string& title) override
    {
        ++folderRequests;
        folderTitle = title;
        return folder;
    }
    // Messages and errors are kept in order, so tests can count them and read each text.
    void showMessage(const std::u16string& t) override { messages.push_back(t); }
    void showError(const std::u16string& t) override { errors.push_back(t); }
};

// Builds a QString from a UTF-16 literal, so expected Ukrainian texts can be written inline.
QString q(const char16_t* s) { return QString::fromUtf16(s); }

// A caption as it is shown: a single "&" marks the Alt shortcut's letter and is not drawn, "&&" is drawn as "&".
QString shownText(const QString& caption)
{
    // Drops the character after each "&" from the count as a marker: "&Файл" gives "Файл", "A&&B"
    // gives "A&B", and a trailing "&" is kept because no character follows it.
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// The next widget that Tab moves to.
QWidget* nextTabStop(QWidget* w)
{
    // Walks the focus chain, which wraps around, and returns the first widget that takes Tab
    // focus, or nullptr once the walk comes back to w.
    for (QWidget* n = w->nextInFocusChain(); n != nullptr && n != w; n = n->nextInFocusChain())
        if (n->focusPolicy() & Qt::TabFocus) return n;
    return nullptr;
}

} // namespace

TEST(MainWindow, ControlsHaveTheirNamesTextsAndProperties)
{
    TFormzebformatmain form;
    // The title ends with the program version in parentheses.
    EXPECT_EQ(form.windowTitle(), q(u"Переформатування ключів (zebkeyconverter ") + QLatin1String(zebVersion) + ")");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct LabelCase { const char* name; const char16_t* text; };
    // Labels are compared by their shown text, since their captions hold "&" shortcut markers.
    for (const auto& c : {LabelCase{"Label1", u"Пароль захисту ключа в форматі ZEB"},
                          LabelCase{"Label2", u"Пароль захисту ключа в форматі PKCS#12 (PFX)"},
                          LabelCase{"Label3", u"Нове ім'я ключа"}, LabelCase{"Label4", u"Файл з ключем"}}) {
        auto* l = form.findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(shownText(l->text()), q(c.text)) << c.name;
    }
    auto* zeb = form.findChild<QLineEdit*>("editzebpass");
    auto* p12 = form.findChild<QLineEdit*>("editasspkcs");
    auto* alias = form.findChild<QLineEdit*>("Editalias");
    auto* key = form.findChild<QLineEdit*>("Editkeyname");
    auto* button = form.findChild<QPushButton*>("Buttonmakepfx");
    auto* box = form.findChild<QCheckBox*>("CheckBox1");
    // Stops here if any control is missing, before the pointers are dereferenced.
    ASSERT_TRUE(zeb && p12 && alias && key && button && box);
    EXPECT_EQ(zeb->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p12->echoMode(), QLineEdit::Password);
    EXPECT_EQ(alias->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(p12->toolTip(), q(u"Якщо це поле залишити пустим, то буде використано пароль захисту ключів ZEB"));
    EXPECT_EQ(alias->toolTip(), q(u"Якщо це поле залишити пустим, то буде використано ім'я сертифіката"));
    EXPECT_EQ(key->text(), QStringLiteral("key-6.dat"));
    EXPECT_EQ(button->text(), q(u"Переформатувати ключ"));
    EXPECT_EQ(box->text(), q(u"Сертифікати також зберегти"));
    EXPECT_TRUE(box->isChecked());
    // Right-to-left places the box after its caption.
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);

    // tab order: ZEB password, PKCS#12 password, new name, button, the two check boxes, key file
    EXPECT_EQ(nextTabStop(zeb), p12);
    EXPECT_EQ(nextTabStop(p12), alias);
    EXPECT_EQ(nextTabStop(alias), button);
    EXPECT_EQ(nextTabStop(button), box);
    // CheckBoxsecondkey is reached as a public member of the form as well as by name.
    EXPECT_EQ(nextTabStop(box), form.CheckBoxsecondkey);
    EXPECT_EQ(nextTabStop(form.CheckBoxsecondkey), key);
}

TEST(MainWindow, StretchingControlsFollowTheWindowWidth)
{
    // The form must be shown so that its layout gives the controls their real widths.
    TFormzebformatmain form;
    form.show();
    auto* zeb = form.findChild<QLineEdit*>("editzebpass");
    auto* key = form.findChild<QLineEdit*>("Editkeyname");
    const int zebWidth = zeb->width(), keyWidth = key->width();
    EXPECT_GE(form.minimumWidth(), 1);
    form.resize(form.width() + 100, form.height());
    // The ZEB password box takes all of the added 100 pixels.
    EXPECT_EQ(zeb->width(), zebWidth + 100);
    EXPECT_EQ(key->width(), keyWidth);  // the key file box keeps its size
}

TEST(MainWindow, EmptyZebPasswordIsReportedBeforeAnyDialog)
{
    TFormzebformatmain form;
    TFakeUi ui;
    // From here the form's questions and messages go to ui instead of real dialogs.
    form.setUiOverride(&ui);
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    // An empty ZEB password is caught before the folder is asked for.
    EXPECT_EQ(ui.folderRequests, 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], zebmsg::zebPasswordRequired);
    // The message text is pinned exactly, including its double space and the quote sign used as an
    // apostrophe.
    EXPECT_EQ(zebmsg::zebPasswordRequired, u"Пароль захисту  ключа в форматі ZEB обов\"язковий");
}

TEST(MainWindow, CancelledFolderChoiceEndsSilently)
{
    TFormzebformatmain form;
    TFakeUi ui;
    form.setUiOverride(&ui);
    // A non-empty password passes validation, so the workflow goes on to the folder choice.
    QTest::keyClicks(form.findChild<QLineEdit*>("editzebpass"), QStringLiteral("secret"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    // ui.folder is left empty, so the single folder request is answered as cancelled.
    EXPECT_EQ(ui.folderRequests, 1);
    EXPECT_EQ(ui.folderTitle, u"Вибір папки з ключами ZEB та сертифікатами");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    // A cancelled run leaves the button enabled for another try.
    EXPECT_TRUE(form.findChild<QPushButton*>("Buttonmakepfx")->isEnabled());
}

TEST(MainWindow, ClickThroughAFakeFolderChoiceWritesTheFiles)
{
    // A fresh copy of the fixture keys, so written files never land in the test data.
    const auto dir = zebtest::makeTempDir("zebgui");
    std::filesystem::copy(zebtest::dataPath("keys/chain-163"), dir, std::filesystem::copy_options::recursive);
    TFormzebformatmain form;
    TFakeUi ui;
    ui.folder = dir;
    form.setUiOverride(&ui);
    form.setRootStoreFolder(dir / "no-cacerts");
    form.findChild<QLineEdit*>("editzebpass")->setText(QString::fromUtf16(u"Тест-pass1"));  // keyClicks types ASCII only
    QTest::keyClicks(form.findChild<QLineEdit*>("Editalias"), QStringLiteral("work"));
    // Clicking the ticked box unticks it, so no certificate bundle is written.
    QTest::mouseClick(form.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);  // untick: no .p7b
    EXPECT_FALSE(form.findChild<QCheckBox*>("CheckBox1")->isChecked());
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 1u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    // rfind(x, 0) == 0 means the message starts with the pfxWritten text.
    EXPECT_EQ(ui.messages[0].rfind(zebmsg::pfxWritten, 0), 0u);
    EXPECT_EQ(form.lastResult().outcome, TConversionOutcome::written);
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().pfxPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().p8cPath));
    // The written file's name starts with the alias typed into the box plus "-".
    EXPECT_EQ(form.lastResult().pfxPath.filename().string().rfind("work-", 0), 0u);
    EXPECT_TRUE(form.lastResult().p7bPath.empty());
    std::filesystem::remove_all(dir);
}

// The passwords leave the window once the files are written; after any other outcome they stay for
// the user to correct or to try again. The other boxes keep their texts in every case.
TEST(MainWindow, PasswordBoxesAreEmptiedAfterAConversionOnly)
{
    // Each case sets a ZEB password and alias and expects one outcome from the workflow.
    struct Case {
        const char* situation;
        const char16_t* zebPassword;
        const char16_t* alias;
        bool cancelFolder;
        TConversionOutcome outcome;
    };
    const Case cases[] = {
        {"written", u"Тест-pass1", u"work", false, TConversionOutcome::written},
        {"wrong ZEB password", u"wrong", u"work", false, TConversionOutcome::keyDecodeFailed},
        {"alias with a path", u"Тест-pass1", u"../work", false, TConversionOutcome::badInput},
        {"folder choice cancelled", u"Тест-pass1", u"work", true, TConversionOutcome::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        // Each case works on its own copy of the key folder and its own form, so no state leaks
        // between cases.
        const auto dir = zebtest::makeTempDir("zebgui");
        std::filesystem::copy(zebtest::dataPath("keys/chain-163"), dir, std::filesystem::copy_options::recursive);
        TFormzebformatmain form;
        TFakeUi ui;
        // For the cancelled case ui.folder stays empty, which the fake reports as a cancelled
        // choice.
        if (!c.cancelFolder) ui.folder = dir;
        form.setUiOverride(&ui);
        form.setRootStoreFolder(dir / "no-cacerts");
        form.editzebpass->setText(q(c.zebPassword));
        // The ZEB box has focus when the button is clicked, so clearing must not rely on the box
        // having lost focus.
        form.editzebpass->setFocus();
        QTest::keyClicks(form.editasspkcs, QStringLiteral("pfx-secret"));  // typed: leaves undo steps
        form.Editalias->setText(q(c.alias));
        QTest::mouseClick(form.Buttonmakepfx, Qt::LeftButton);
        // The outcome must match before the boxes are checked; the first message is printed if it
        // does not.
        ASSERT_EQ(form.lastResult().outcome, c.outcome) << (ui.messages.empty() ? "" : zebtest::u8(ui.messages[0]));

        const bool written = c.outcome == TConversionOutcome::written;
        // Both password boxes are emptied only after a written result; otherwise their text is
        // kept for a retry.
        EXPECT_EQ(form.editzebpass->text(), written ? QString() : q(c.zebPassword));
        EXPECT_EQ(form.editasspkcs->text(), written ? QString() : QStringLiteral("pfx-secret"));
        EXPECT_EQ(form.Editalias->text(), q(c.alias));
        EXPECT_EQ(form.Editkeyname->text(), QStringLiteral("key-6.dat"));
        if (written) {
            // undo does not bring a password back
            form.editasspkcs->setFocus();
            // Both the keyboard undo shortcut and a direct undo() call are tried, and neither may
            // bring the typed PKCS#12 password back.
            QTest::keySequence(form.editasspkcs, QKeySequence::Undo);
            form.editasspkcs->undo();
            EXPECT_EQ(form.editasspkcs->text(), QString());
            EXPECT_FALSE(form.editasspkcs->isUndoAvailable());
            EXPECT_FALSE(form.editzebpass->isUndoAvailable());
        }
        std::filesystem::remove_all(dir);
    }
}

TEST(MainWindow, AnExceptionInTheWorkflowShowsTheErrorBoxAndTheWindowStaysUsable)
{
    const auto dir = zebtest::makeTempDir("zebgui");
    // a key "file" that is a folder cannot be read: the error box shows the failure's own message
    std::filesystem::create_directories(dir / "key-6.dat" / "inner");
    TFormzebformatmain form;
    TFakeUi ui;
    ui.folder = dir;
    form.setUiOverride(&ui);
    QTest::keyClicks(form.findChild<QLineEdit*>("editzebpass"), QStringLiteral("pw"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    // not a regular file: reported as such, naming the file
    EXPECT_EQ(ui.messages, std::vector<std::u16string>{zebmsg::keyFileNotRegular + pathToText(dir / "key-6.dat")});
    // a damaged PKCS#12 file: the decoder's own exception reaches the error box
    std::filesystem::remove_all(dir / "key-6.dat");
    // A short byte string in the key file's place that the PKCS#12 decoder is expected to reject.
    zebtest::writeFile(dir / "key-6.dat", std::vector<uint8_t>{0x30, 0x05, 0x02, 0x01, 0x03, 0x30, 0x7F});
    ui.messages.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    // Exactly one box is shown, as an error or a message, whichever way the failure is reported.
    EXPECT_EQ(ui.errors.size() + ui.messages.size(), 1u);
    // After the failure the button is enabled again and no override cursor remains set.
    EXPECT_TRUE(form.findChild<QPushButton*>("Buttonmakepfx")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(MainWindow, SecondKeyBoxUnderTheCertificatesBoxWritesTheSecondSet)
{
    TFormzebformatmain form;
    // The form is shown so that the positions compared below are laid out.
    form.show();
    auto* certificates = form.findChild<QCheckBox*>("CheckBox1");
    auto* second = form.findChild<QCheckBox*>("CheckBoxsecondkey");
    auto* key = form.findChild<QLineEdit*>("Editkeyname");
    ASSERT_TRUE(certificates && second && key);
    EXPECT_EQ(second->text(), q(u"Другий ключ (шифрування) також зберегти"));
    EXPECT_FALSE(second->isChecked());
    EXPECT_EQ(second->layoutDirection(), certificates->layoutDirection());
    // under the certificates box, and next after it in the tab order
    EXPECT_GE(second->mapTo(&form, QPoint(0, 0)).y(), certificates->mapTo(&form, QPoint(0, certificates->height())).y());
    EXPECT_EQ(nextTabStop(certificates), second);
    EXPECT_EQ(nextTabStop(second), key);

    const auto dir = zebtest::makeTempDir("zebgui");
    std::filesystem::copy(zebtest::dataPath("keys/second-key"), dir, std::filesystem::copy_options::recursive);
    TFakeUi ui;
    ui.folder = dir;
    form.setUiOverride(&ui);
    form.setRootStoreFolder(dir / "no-cacerts");
    // The second-key fixture folder; the first run leaves the second key unticked.
    form.findChild<QLineEdit*>("editzebpass")->setText(QString::fromUtf16(u"Тест-pass1"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);  // unticked: one set
    ASSERT_EQ(ui.messages.size(), 1u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    EXPECT_EQ(form.lastResult().secondKey, TSecondKeyOutcome::notRequested);
    // With the box unticked, the success message does not mention the second set.
    EXPECT_EQ(ui.messages[0].find(zebmsg::secondPfxWritten), std::u16string::npos);

    second->setFocus();
    // Space toggles a focused check box, proving it works from the keyboard.
    QTest::keyClick(second, Qt::Key_Space);  // ticked from the keyboard
    EXPECT_TRUE(second->isChecked());
    // the written set took the password with it: typed again for the second run
    EXPECT_TRUE(form.editzebpass->text().isEmpty());
    form.editzebpass->setText(QString::fromUtf16(u"Тест-pass1"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    // A second success message is added, this time naming the second set, and all three of its
    // files exist.
    ASSERT_EQ(ui.messages.size(), 2u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    EXPECT_EQ(form.lastResult().secondKey, TSecondKeyOutcome::written);
    EXPECT_NE(ui.messages[1].find(zebmsg::secondPfxWritten), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondPfxPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondP8cPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondP7bPath));
    std::filesystem::remove_all(dir);
}

// What a screen reader says for each control that takes focus: its accessible name and description.
TEST(MainWindowAccessibility, EachFocusableControlIsNamedByItsLabelAndDescribedWhereNeeded)
{
    // A control with a label takes its name from that label; one without a label is named by its
    // own text.
    struct Case {
        const char* control;
        const char* label;  // the label that names it; nullptr: it carries its own text
        const char16_t* name;
        const char16_t* description;
    };
    const Case cases[] = {
        {"editzebpass", "Label1", u"Пароль захисту ключа в форматі ZEB", u""},
        {"editasspkcs", "Label2", u"Пароль захисту ключа в форматі PKCS#12 (PFX)",
         u"Якщо це поле залишити пустим, то буде використано пароль захисту ключів ZEB"},
        {"Editalias", "Label3", u"Нове ім'я ключа",
         u"Ім'я файлу без шляху (без символів \"/\", \"\\\" та \"..\"). Якщо це поле залишити пустим, то буде "
         u"використано ім'я сертифіката"},
        {"Editkeyname", "Label4", u"Файл з ключем", u""},
        {"Buttonmakepfx", nullptr, u"Переформатувати ключ", u""},
        {"CheckBox1", nullptr, u"Сертифікати також зберегти", u""},
        {"CheckBoxsecondkey", nullptr, u"Другий ключ (шифрування) також зберегти", u""},
    };
    TFormzebformatmain form;
    form.show();

    // every control that takes focus is in the table
    QStringList focusable;
    // The set of focusable controls must equal the table, so a new focusable control cannot go
    // untested.
    for (QWidget* w : form.findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) focusable << w->objectName();
    focusable.sort();
    QStringList listed;
    for (const Case& c : cases) listed << QString::fromLatin1(c.control);
    listed.sort();
    EXPECT_EQ(focusable, listed);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.control));
        ASSERT_NE(w, nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), q(c.name));
        EXPECT_EQ(a->text(QAccessible::Description), q(c.description));
        if (c.label == nullptr) continue;
        auto* label = form.findChild<QLabel*>(QString::fromLatin1(c.label));
        ASSERT_NE(label, nullptr);
        // The accessible name equals the label's text with its "&" markers removed.
        EXPECT_EQ(a->text(QAccessible::Name), shownText(label->text()));  // the name is what the label shows
        // The label's buddy is the control, which is also what its Alt shortcut moves focus to.
        EXPECT_EQ(label->buddy(), w);
        // the field is labelled by its label (what a screen reader's "labelled by" comes from)
        const auto labels = a->relations(QAccessible::Label);
        // The control has exactly one label relation, and it points at its own label.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->object(), label);
    }

    // a password is never spoken, only the number of its characters
    QTest::keyClicks(form.editzebpass, QStringLiteral("secret"));
    const QString zebValue = QAccessible::queryAccessibleInterface(form.editzebpass)->text(QAccessible::Value);
    EXPECT_EQ(zebValue, QStringLiteral("******"));
}

// The labels' Alt shortcuts: one per label, no two alike among all the window's captions, and each
// one moves the focus to its label's box.
TEST(MainWindowAccessibility, LabelShortcutsAreDistinctAndFocusTheirBoxes)
{
    TFormzebformatmain form;
    form.show();
    // Alt shortcuts act only in the active window, so the test waits until the window is active.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    struct Case { QLabel* label; char16_t letter; QWidget* box; };
    const Case cases[] = {
        {form.Label1, u'З', form.editzebpass},
        {form.Label2, u'П', form.editasspkcs},
        {form.Label3, u'Н', form.Editalias},
        {form.Label4, u'Ф', form.Editkeyname},
    };
    // every caption of the window with its shortcut, if it has one
    std::map<QKeySequence, QString> taken;
    std::vector<QString> captions;
    for (QLabel* l : form.findChildren<QLabel*>()) captions.push_back(l->text());
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) captions.push_back(b->text());
    for (const QString& caption : captions) {
        // mnemonic gives Alt plus the letter after a single "&", or an empty sequence when the
        // caption has none.
        const QKeySequence key = QKeySequence::mnemonic(caption);
        if (key.isEmpty()) continue;
        const auto [it, added] = taken.emplace(key, caption);
        EXPECT_TRUE(added) << caption.toStdString() << " and " << it->second.toStdString() << " share "
                           << key.toString().toStdString();
    }
    // Exactly four captions in the whole window have a shortcut, one for each label, so the button
    // and check boxes carry none.
    EXPECT_EQ(taken.size(), std::size(cases));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        const QKeySequence key = QKeySequence::mnemonic(c.label->text());
        EXPECT_EQ(key, QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(c.letter))));
        // Focus starts on the button, so moving it to the box proves the shortcut did the work.
        form.Buttonmakepfx->setFocus();
        // as the keyboard sends it (QTest's own key helpers know Latin letters only)
        const QString typed(QChar(c.letter).toLower());
        QTest::sendKeyEvent(QTest::Press, &form, Qt::Key(c.letter), typed, Qt::AltModifier);
        QTest::sendKeyEvent(QTest::Release, &form, Qt::Key(c.letter), typed, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.box);
    }
}

namespace {

// The controls from top to bottom, as the window shows them.
std::vector<QWidget*> controlsInOrder(TFormzebformatmain& f)
{
    // Labels, boxes, button and check boxes in their top-to-bottom order, used by the layout
    // checks.
    return {f.Label1, f.editzebpass, f.Label2, f.editasspkcs, f.Label3,
            f.Editalias, f.Label4, f.Editkeyname, f.Buttonmakepfx, f.CheckBox1, f.CheckBoxsecondkey};
}

// Every control lies inside the window, below the previous one without touching it, and is never
// smaller than its text needs (a label, button or check box below its size hint clips its text).
void expectSoundLayout(TFormzebformatmain& form, const char* situation)
{
    // Each failure is tagged with the situation being checked.
    SCOPED_TRACE(situation);
    const auto controls = controlsInOrder(form);
    for (size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        const QString name = w->objectName();
        EXPECT_TRUE(w->isVisible()) << name.toStdString();
        // The control's whole rectangle lies inside the window.
        EXPECT_TRUE(form.rect().contains(w->geometry())) << name.toStdString();
        EXPECT_GE(w->width(), w->sizeHint().width()) << name.toStdString();
        EXPECT_GE(w->height(), w->sizeHint().height()) << name.toStdString();
        // For a label the width left for its text is compared with the text as drawn, without its
        // "&" markers.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(shownText(l->text())))
                << name.toStdString();
        }
        // Each control is compared with every one above it, so any overlap is caught, not just
        // overlap between neighbours.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(w->geometry().intersects(controls[j]->geometry()))
                << name.toStdString() << " overlaps " << controls[j]->objectName().toStdString();
        }
        // QRect::bottom() is top + height - 1, so with y 10 and height 20 the bottom is 29 and the
        // next control must start at 30 or lower.
        if (i > 0) { EXPECT_GE(w->y(), controls[i - 1]->geometry().bottom() + 1) << name.toStdString(); }
    }
    EXPECT_GE(form.width(), form.minimumSizeHint().width());
    EXPECT_GE(form.height(), form.minimumSizeHint().height());
    // tab order: ZEB password, PKCS#12 password, new name, button, the two check boxes, key file
    const std::vector<QWidget*> tabs = {form.editzebpass, form.editasspkcs, form.Editalias, form.Buttonmakepfx,
                                        form.CheckBox1, form.CheckBoxsecondkey, form.Editkeyname};
    // Each listed control must Tab to the next one in the list.
    for (size_t i = 0; i + 1 < tabs.size(); ++i)
        EXPECT_EQ(nextTabStop(tabs[i]), tabs[i + 1]) << tabs[i]->objectName().toStdString();
}

// Sets the application font for one test and restores it afterwards.
struct TAppFont {
    // The font in use before the change, captured before the constructor body runs.
    QFont saved = QApplication::font();
    explicit TAppFont(double points)
    {
        QFont f = saved;
        f.setPointSizeF(points);
        QApplication::setFont(f);
    }
    // Restoring on destruction returns the font even when a check fails inside the scope.
    ~TAppFont() { QApplication::setFont(saved); }
};

// Lets the posted font, layout and resize events run.
void settle()
{
    // Five rounds of processEvents let the events that one round posts be handled in turn.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

// Run as well with QT_SCALE_FACTOR=2 (a second CTest entry).
TEST(MainWindowLayout, ControlsFitWithTheDefaultAndALargeFont)
{
    // In the run under QT_SCALE_FACTOR, a shown window must have that device pixel ratio.
    if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
        TFormzebformatmain probe;
        probe.show();
        EXPECT_DOUBLE_EQ(probe.devicePixelRatioF(), std::atof(scale));
    }
    {
        TFormzebformatmain form;
        form.show();
        expectSoundLayout(form, "default font");
        // Enlarging the window must keep every control in order, visible and not clipped.
        form.resize(form.width() + 200, form.height() + 100);  // larger window: still ordered and fitting
        expectSoundLayout(form, "default font, larger window");
        // Asking for 1 by 1 pixels is clamped by the window's minimum size, which must still fit
        // every control.
        form.resize(1, 1);  // cannot go below a sensible minimum
        expectSoundLayout(form, "default font, shrunk window");
    }
    // The 16 pt font is set before the window is created and stays set until the end of the test.
    TAppFont large(16);
    TFormzebformatmain form;
    form.show();
    expectSoundLayout(form, "16 pt application font");
}

TEST(MainWindowLayout, FollowsAFontChangeWhileOpen)
{
    TFormzebformatmain form;
    form.show();
    // Sizes under the default font, compared after the font changes and again after it is
    // restored.
    const int buttonHeight = form.Buttonmakepfx->height();
    const int labelWidth = form.Label2->width();
    {
        TAppFont large(16);
        // The font change reaches the open window only through events, which settle lets run.
        settle();
        EXPECT_GT(form.Buttonmakepfx->height(), buttonHeight);
        EXPECT_GT(form.Label2->width(), labelWidth);
        // the captions stay a little larger than the edit boxes' text
        EXPECT_GT(form.Label1->font().pointSizeF(), form.editzebpass->font().pointSizeF());
        expectSoundLayout(form, "font changed to 16 pt while open");
    }
    // The TAppFont destructor has restored the font; once the events run the button returns to its
    // first height.
    settle();
    EXPECT_EQ(form.Buttonmakepfx->height(), buttonHeight);
}

namespace {

// Runs `inspect` on the modal dialog the next event loop opens.
void onNextModal(std::function<void(QWidget*)> inspect)
{
    // A zero-delay timer fires inside the modal dialog's own event loop, so it must be set up
    // before the call that opens the dialog blocks.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        inspect(modal);
        // A dialog still open after inspect is rejected, so the blocking call returns and the test
        // can go on.
        if (modal != nullptr && modal->isVisible()) static_cast<QDialog*>(modal)->reject();
    });
}

// Points the user-scope QSettings paths at a temporary folder and removes that folder at the end.
struct TTempSettings {
    std::filesystem::path dir = zebtest::makeTempDir("zebsettings");
    TTempSettings()
    {
        // Both formats are redirected, so settings go to the temporary folder whichever format is
        // used.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
    }
    ~TTempSettings() { std::filesystem::remove_all(dir); }
};

} // namespace

TEST(MainWindowDialogs, FolderDialogOpensAtTheFolderChosenLastTime)
{
    TTempSettings settings;
    const auto first = zebtest::makeTempDir("zebfirst");
    const auto second = zebtest::makeTempDir("zebsecond");
    // The last chosen folder is stored first, so the dialog should open there.
    QSettings().setValue(QLatin1String(TQtConversionUi::lastFolderKey), QString::fromStdString(first.string()));
    TFormzebformatmain form;
    TQtConversionUi ui(&form);

    QString openedAt;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), q(u"Вибір папки з ключами ZEB та сертифікатами"));
        openedAt = dialog->directory().absolutePath();
        // Selecting the second folder and accepting it as the Choose button would; the choice is
        // then stored under lastFolderKey.
        dialog->selectFile(QString::fromStdString(second.string()));
        static_cast<QDialog*>(dialog)->accept();  // as the Choose button does
    });
    const auto chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    EXPECT_EQ(openedAt, QString::fromStdString(first.string()));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::path(*chosen), second);
    // The accepted folder replaces the stored one.
    EXPECT_EQ(QSettings().value(QLatin1String(TQtConversionUi::lastFolderKey)).toString(),
              QString::fromStdString(second.string()));

    // cancelling keeps the remembered folder
    onNextModal([&](QWidget* modal) { ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr); });
    EXPECT_FALSE(ui.chooseFolder(zebmsg::folderDialogTitle).has_value());
    EXPECT_EQ(QSettings().value(QLatin1String(TQtConversionUi::lastFolderKey)).toString(),
              QString::fromStdString(second.string()));
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

// Receives the URLs the window asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL passed to open, in order.
    QList<QUrl> urls;
public slots:
    // The slot is found by its name, "open", as given to setUrlHandler below.
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(MainWindowDialogs, WrittenFilesMessageOffersToOpenTheOutputFolder)
{
    TUrlCatcher catcher;
    // file URLs go to catcher instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString text = q(u"Контейнер ключів в форматі PKCS#12 записано як /tmp/k/mykeys/a.pfx");
    // Passing a folder as the third argument adds the button that opens it.
    auto box = makeMessageBox(nullptr, text, QStringLiteral("/tmp/k/mykeys"));
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->windowTitle(), q(u"Переформатування ключів"));
    auto* open = box->findChild<QPushButton*>(QStringLiteral("openFolder"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), q(u"Відкрити папку"));
    EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
    open->click();
    // The handler is removed before the checks, so a failing check cannot leave it installed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QStringLiteral("/tmp/k/mykeys")));

    // any other message has the OK button only
    auto plain = makeMessageBox(nullptr, q(u"Помилка переформатування ключа"));
    EXPECT_EQ(plain->findChild<QPushButton*>(QStringLiteral("openFolder")), nullptr);
    EXPECT_EQ(plain->buttons().size(), 1);
}

// A screen reader announces a box as an alert with its title and reads the message in it.
TEST(MainWindowDialogs, MessageAndErrorBoxesAreAlertsReadWithTheirText)
{
    TFormzebformatmain form;
    TQtConversionUi ui(&form);
    const std::u16string message = zebmsg::zebPasswordRequired;
    const std::u16string error = u"Помилка переформатування ключа";
    // text is a reference; the strings it refers to outlive cases.
    struct Case { const char* box; std::function<void()> open; const std::u16string& text; };
    const Case cases[] = {
        {"message", [&] { ui.showMessage(message); }, message},
        {"error", [&] { ui.showError(error); }, error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // seen shows that inspect actually ran on a dialog.
        bool seen = false;
        onNextModal([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<QMessageBox*>(modal), nullptr);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(modal);
            ASSERT_NE(a, nullptr);
            // Both boxes have the alert role, take the window title as their name and the message
            // as their value.
            EXPECT_EQ(a->role(), QAccessible::AlertMessage);
            EXPECT_EQ(a->text(QAccessible::Name), q(u"Переформатування ключів"));
            EXPECT_EQ(a->text(QAccessible::Value), QString::fromStdU16String(c.text));
            // the text itself is a label inside the box, read with it
            QStringList texts;
            // The message must also be a static text child of the box, so it is read together with
            // it.
            for (int i = 0; i < a->childCount(); ++i)
                if (a->child(i)->role() == QAccessible::StaticText) texts << a->child(i)->text(QAccessible::Name);
            EXPECT_TRUE(texts.contains(QString::fromStdU16String(c.text))) << texts.join(u'|').toStdString();
            seen = true;
        });
        c.open();
        EXPECT_TRUE(seen);
    }
    // text from a file (a certificate name that looks like markup) is shown as it is, in both boxes
    const std::u16string markup = u"Помилка декодування сертифіката <b>x</b><img src=/etc/passwd>.cer";
    for (const bool isError : {false, true}) {
        SCOPED_TRACE(isError ? "error" : "message");
        bool seen = false;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Plain text format keeps the tags as literal characters in both boxes.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->text(), QString::fromStdU16String(markup));
            seen = true;
        });
        if (isError)
            ui.showError(markup);
        else
            ui.showMessage(markup);
        EXPECT_TRUE(seen);
    }
    // the written files' box names its extra button
    auto box = makeMessageBox(nullptr, q(u"Контейнер"), QStringLiteral("/tmp/k/mykeys"));
    auto* open = box->findChild<QPushButton*>(QStringLiteral("openFolder"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(open)->text(QAccessible::Name), q(u"Відкрити папку"));
}

TEST(MainWindowDialogs, DialogButtonsAreUkrainianWhenQtsTranslationIsInstalled)
{
    // Skipped where Qt's Ukrainian translation is not installed, since the button texts come from
    // it.
    if (!installQtUkrainianTranslation())
        GTEST_SKIP() << "Qt's Ukrainian translation (qtbase_uk.qm) is not installed";
    TTempSettings settings;
    TFormzebformatmain form;
    TQtConversionUi ui(&form);
    QStringList buttons;
    // Collects the texts of the buttons in every button box of the folder dialog.
    onNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        for (auto* box : modal->findChildren<QDialogButtonBox*>())
            for (auto* b : box->buttons()) buttons << b->text();
    });
    ui.chooseFolder(zebmsg::folderDialogTitle);
    // The translated Choose button keeps its "&" shortcut marker.
    EXPECT_TRUE(buttons.contains(q(u"&Обрати"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(q(u"Скасувати"))) << buttons.join(u',').toStdString();
}

#include "Unitzebeormatmain_test.moc"
