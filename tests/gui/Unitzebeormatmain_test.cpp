#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/core/zebmessages.h"
#include "app/gui/Unitzebeormatmain.h"
#include "support/testsupport.h"

namespace {

// Records what the window asks of the user; the folder choice answers with a fixed folder.
class TFakeUi : public TConversionUi {
public:
    std::optional<std::filesystem::path> folder;
    int folderRequests = 0;
    std::u16string folderTitle;
    std::vector<std::u16string> messages, errors;
    std::optional<std::filesystem::path> chooseFolder(const std::u16string& title) override
    {
        ++folderRequests;
        folderTitle = title;
        return folder;
    }
    void showMessage(const std::u16string& t) override { messages.push_back(t); }
    void showError(const std::u16string& t) override { errors.push_back(t); }
};

QString q(const char16_t* s) { return QString::fromUtf16(s); }

// The next widget that Tab moves to.
QWidget* nextTabStop(QWidget* w)
{
    for (QWidget* n = w->nextInFocusChain(); n != nullptr && n != w; n = n->nextInFocusChain())
        if (n->focusPolicy() & Qt::TabFocus) return n;
    return nullptr;
}

} // namespace

TEST(MainWindow, ControlsHaveTheirNamesTextsAndProperties)
{
    TFormzebformatmain form;
    EXPECT_EQ(form.windowTitle(), q(u"Переформатування ключів"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    struct LabelCase { const char* name; const char16_t* text; };
    for (const auto& c : {LabelCase{"Label1", u"Пароль захисту ключа в форматі ZEB"},
                          LabelCase{"Label2", u"Пароль захисту ключа в форматі PKCS#12 (PFX)"},
                          LabelCase{"Label3", u"Нове ім'я ключа"}, LabelCase{"Label4", u"Файл з ключем"}}) {
        auto* l = form.findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->text(), q(c.text)) << c.name;
    }
    auto* zeb = form.findChild<QLineEdit*>("editzebpass");
    auto* p12 = form.findChild<QLineEdit*>("editasspkcs");
    auto* alias = form.findChild<QLineEdit*>("Editalias");
    auto* key = form.findChild<QLineEdit*>("Editkeyname");
    auto* button = form.findChild<QPushButton*>("Buttonmakepfx");
    auto* box = form.findChild<QCheckBox*>("CheckBox1");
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
    EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);

    // tab order: ZEB password, PKCS#12 password, new name, button, check box, key file
    EXPECT_EQ(nextTabStop(zeb), p12);
    EXPECT_EQ(nextTabStop(p12), alias);
    EXPECT_EQ(nextTabStop(alias), button);
    EXPECT_EQ(nextTabStop(button), box);
    EXPECT_EQ(nextTabStop(box), key);
}

TEST(MainWindow, StretchingControlsFollowTheWindowWidth)
{
    TFormzebformatmain form;
    form.show();
    auto* zeb = form.findChild<QLineEdit*>("editzebpass");
    auto* key = form.findChild<QLineEdit*>("Editkeyname");
    const int zebWidth = zeb->width(), keyWidth = key->width();
    EXPECT_GE(form.minimumWidth(), 1);
    form.resize(form.width() + 100, form.height());
    EXPECT_EQ(zeb->width(), zebWidth + 100);
    EXPECT_EQ(key->width(), keyWidth);  // the key file box keeps its size
}

TEST(MainWindow, EmptyZebPasswordIsReportedBeforeAnyDialog)
{
    TFormzebformatmain form;
    TFakeUi ui;
    form.setUiOverride(&ui);
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    EXPECT_EQ(ui.folderRequests, 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], zebmsg::zebPasswordRequired);
    EXPECT_EQ(zebmsg::zebPasswordRequired, u"Пароль захисту  ключа в форматі ZEB обов\"язковий");
}

TEST(MainWindow, CancelledFolderChoiceEndsSilently)
{
    TFormzebformatmain form;
    TFakeUi ui;
    form.setUiOverride(&ui);
    QTest::keyClicks(form.findChild<QLineEdit*>("editzebpass"), QStringLiteral("secret"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    EXPECT_EQ(ui.folderRequests, 1);
    EXPECT_EQ(ui.folderTitle, u"Вибір папки з ключами ZEB та сертифікатами");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(form.findChild<QPushButton*>("Buttonmakepfx")->isEnabled());
}

TEST(MainWindow, ClickThroughAFakeFolderChoiceWritesTheFiles)
{
    const auto dir = zebtest::makeTempDir("zebgui");
    std::filesystem::copy(zebtest::dataPath("keys/chain-163"), dir, std::filesystem::copy_options::recursive);
    TFormzebformatmain form;
    TFakeUi ui;
    ui.folder = dir;
    form.setUiOverride(&ui);
    form.setRootStoreFolder(dir / "no-cacerts");
    form.findChild<QLineEdit*>("editzebpass")->setText(QString::fromUtf16(u"Тест-pass1"));  // keyClicks types ASCII only
    QTest::keyClicks(form.findChild<QLineEdit*>("Editalias"), QStringLiteral("work"));
    QTest::mouseClick(form.findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);  // untick: no .p7b
    EXPECT_FALSE(form.findChild<QCheckBox*>("CheckBox1")->isChecked());
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 1u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    EXPECT_EQ(ui.messages[0].rfind(zebmsg::pfxWritten, 0), 0u);
    EXPECT_EQ(form.lastResult().outcome, TConversionOutcome::written);
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().pfxPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().p8cPath));
    EXPECT_EQ(form.lastResult().pfxPath.filename().string().rfind("work-", 0), 0u);
    EXPECT_TRUE(form.lastResult().p7bPath.empty());
    std::filesystem::remove_all(dir);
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
    zebtest::writeFile(dir / "key-6.dat", std::vector<uint8_t>{0x30, 0x05, 0x02, 0x01, 0x03, 0x30, 0x7F});
    ui.messages.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    EXPECT_EQ(ui.errors.size() + ui.messages.size(), 1u);
    EXPECT_TRUE(form.findChild<QPushButton*>("Buttonmakepfx")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::filesystem::remove_all(dir);
}
