#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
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

#include "app/core/zebmessages.h"
#include "app/core/zebversion.h"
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
    EXPECT_EQ(form.windowTitle(), q(u"Переформатування ключів (zebkeyconverter ") + QLatin1String(zebVersion) + ")");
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

    // tab order: ZEB password, PKCS#12 password, new name, button, the two check boxes, key file
    EXPECT_EQ(nextTabStop(zeb), p12);
    EXPECT_EQ(nextTabStop(p12), alias);
    EXPECT_EQ(nextTabStop(alias), button);
    EXPECT_EQ(nextTabStop(button), box);
    EXPECT_EQ(nextTabStop(box), form.CheckBoxsecondkey);
    EXPECT_EQ(nextTabStop(form.CheckBoxsecondkey), key);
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
    // a damaged PKCS#12 file: the decoder's own exception reaches the error box, and only there
    std::filesystem::remove_all(dir / "key-6.dat");
    zebtest::writeFile(dir / "key-6.dat", std::vector<uint8_t>{0x30, 0x05, 0x02, 0x01, 0x03, 0x30, 0x7F});
    ui.messages.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    EXPECT_EQ(ui.errors, std::vector<std::u16string>{u"Invalid coding"});
    EXPECT_TRUE(ui.messages.empty()) << zebtest::u8(ui.messages.front());
    EXPECT_TRUE(form.findChild<QPushButton*>("Buttonmakepfx")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(MainWindow, SecondKeyBoxUnderTheCertificatesBoxWritesTheSecondSet)
{
    TFormzebformatmain form;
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
    form.findChild<QLineEdit*>("editzebpass")->setText(QString::fromUtf16(u"Тест-pass1"));
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);  // unticked: one set
    ASSERT_EQ(ui.messages.size(), 1u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    EXPECT_EQ(form.lastResult().secondKey, TSecondKeyOutcome::notRequested);
    EXPECT_EQ(ui.messages[0].find(zebmsg::secondPfxWritten), std::u16string::npos);

    second->setFocus();
    QTest::keyClick(second, Qt::Key_Space);  // ticked from the keyboard
    EXPECT_TRUE(second->isChecked());
    QTest::mouseClick(form.findChild<QPushButton*>("Buttonmakepfx"), Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 2u) << (ui.errors.empty() ? "" : zebtest::u8(ui.errors[0]));
    EXPECT_EQ(form.lastResult().secondKey, TSecondKeyOutcome::written);
    EXPECT_NE(ui.messages[1].find(zebmsg::secondPfxWritten), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondPfxPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondP8cPath));
    EXPECT_TRUE(std::filesystem::exists(form.lastResult().secondP7bPath));
    std::filesystem::remove_all(dir);
}

namespace {

// The controls from top to bottom, as the window shows them.
std::vector<QWidget*> controlsInOrder(TFormzebformatmain& f)
{
    return {f.Label1, f.editzebpass, f.Label2, f.editasspkcs, f.Label3,
            f.Editalias, f.Label4, f.Editkeyname, f.Buttonmakepfx, f.CheckBox1, f.CheckBoxsecondkey};
}

// Every control lies inside the window, below the previous one without touching it, and is never
// smaller than its text needs (a label, button or check box below its size hint clips its text).
void expectSoundLayout(TFormzebformatmain& form, const char* situation)
{
    SCOPED_TRACE(situation);
    const auto controls = controlsInOrder(form);
    for (size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        const QString name = w->objectName();
        EXPECT_TRUE(w->isVisible()) << name.toStdString();
        EXPECT_TRUE(form.rect().contains(w->geometry())) << name.toStdString();
        EXPECT_GE(w->width(), w->sizeHint().width()) << name.toStdString();
        EXPECT_GE(w->height(), w->sizeHint().height()) << name.toStdString();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << name.toStdString();
        }
        for (size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(w->geometry().intersects(controls[j]->geometry()))
                << name.toStdString() << " overlaps " << controls[j]->objectName().toStdString();
        }
        if (i > 0) { EXPECT_GE(w->y(), controls[i - 1]->geometry().bottom() + 1) << name.toStdString(); }
    }
    EXPECT_GE(form.width(), form.minimumSizeHint().width());
    EXPECT_GE(form.height(), form.minimumSizeHint().height());
    // tab order: ZEB password, PKCS#12 password, new name, button, the two check boxes, key file
    const std::vector<QWidget*> tabs = {form.editzebpass, form.editasspkcs, form.Editalias, form.Buttonmakepfx,
                                        form.CheckBox1, form.CheckBoxsecondkey, form.Editkeyname};
    for (size_t i = 0; i + 1 < tabs.size(); ++i)
        EXPECT_EQ(nextTabStop(tabs[i]), tabs[i + 1]) << tabs[i]->objectName().toStdString();
}

// Sets the application font for one test and restores it afterwards.
struct TAppFont {
    QFont saved = QApplication::font();
    explicit TAppFont(double points)
    {
        QFont f = saved;
        f.setPointSizeF(points);
        QApplication::setFont(f);
    }
    ~TAppFont() { QApplication::setFont(saved); }
};

// Lets the posted font, layout and resize events run.
void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

// Run as well with QT_SCALE_FACTOR=2 (a second CTest entry).
TEST(MainWindowLayout, ControlsFitWithTheDefaultAndALargeFont)
{
    if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
        TFormzebformatmain probe;
        probe.show();
        EXPECT_DOUBLE_EQ(probe.devicePixelRatioF(), std::atof(scale));
    }
    {
        TFormzebformatmain form;
        form.show();
        expectSoundLayout(form, "default font");
        form.resize(form.width() + 200, form.height() + 100);  // larger window: still ordered and fitting
        expectSoundLayout(form, "default font, larger window");
        form.resize(1, 1);  // cannot go below a sensible minimum
        expectSoundLayout(form, "default font, shrunk window");
    }
    TAppFont large(16);
    TFormzebformatmain form;
    form.show();
    expectSoundLayout(form, "16 pt application font");
}

TEST(MainWindowLayout, FollowsAFontChangeWhileOpen)
{
    TFormzebformatmain form;
    form.show();
    const int buttonHeight = form.Buttonmakepfx->height();
    const int labelWidth = form.Label2->width();
    {
        TAppFont large(16);
        settle();
        EXPECT_GT(form.Buttonmakepfx->height(), buttonHeight);
        EXPECT_GT(form.Label2->width(), labelWidth);
        // the captions stay a little larger than the edit boxes' text
        EXPECT_GT(form.Label1->font().pointSizeF(), form.editzebpass->font().pointSizeF());
        expectSoundLayout(form, "font changed to 16 pt while open");
    }
    settle();
    EXPECT_EQ(form.Buttonmakepfx->height(), buttonHeight);
}

namespace {

// Runs `inspect` on the modal dialog the next event loop opens.
void onNextModal(std::function<void(QWidget*)> inspect)
{
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        inspect(modal);
        if (modal != nullptr && modal->isVisible()) static_cast<QDialog*>(modal)->reject();
    });
}

struct TTempSettings {
    std::filesystem::path dir = zebtest::makeTempDir("zebsettings");
    TTempSettings()
    {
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
    QSettings().setValue(QLatin1String(TQtConversionUi::lastFolderKey), QString::fromStdString(first.string()));
    TFormzebformatmain form;
    TQtConversionUi ui(&form);

    QString openedAt;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), q(u"Вибір папки з ключами ZEB та сертифікатами"));
        openedAt = dialog->directory().absolutePath();
        dialog->selectFile(QString::fromStdString(second.string()));
        static_cast<QDialog*>(dialog)->accept();  // as the Choose button does
    });
    const auto chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    EXPECT_EQ(openedAt, QString::fromStdString(first.string()));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::path(*chosen), second);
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
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(MainWindowDialogs, WrittenFilesMessageOffersToOpenTheOutputFolder)
{
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString text = q(u"Контейнер ключів в форматі PKCS#12 записано як /tmp/k/mykeys/a.pfx");
    auto box = makeMessageBox(nullptr, text, QStringLiteral("/tmp/k/mykeys"));
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->windowTitle(), q(u"Переформатування ключів"));
    auto* open = box->findChild<QPushButton*>(QStringLiteral("openFolder"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), q(u"Відкрити папку"));
    EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
    open->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QStringLiteral("/tmp/k/mykeys")));

    // any other message has the OK button only
    auto plain = makeMessageBox(nullptr, q(u"Помилка переформатування ключа"));
    EXPECT_EQ(plain->findChild<QPushButton*>(QStringLiteral("openFolder")), nullptr);
    EXPECT_EQ(plain->buttons().size(), 1);
}

TEST(MainWindowDialogs, DialogButtonsAreUkrainianWhenQtsTranslationIsInstalled)
{
    if (!installQtUkrainianTranslation())
        GTEST_SKIP() << "Qt's Ukrainian translation (qtbase_uk.qm) is not installed";
    TTempSettings settings;
    TFormzebformatmain form;
    TQtConversionUi ui(&form);
    QStringList buttons;
    onNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        for (auto* box : modal->findChildren<QDialogButtonBox*>())
            for (auto* b : box->buttons()) buttons << b->text();
    });
    ui.chooseFolder(zebmsg::folderDialogTitle);
    EXPECT_TRUE(buttons.contains(q(u"&Обрати"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(q(u"Скасувати"))) << buttons.join(u',').toStdString();
}

#include "Unitzebeormatmain_test.moc"
