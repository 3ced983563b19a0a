#include "app/gui/Unitzebeormatmain.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>
#include <QUrl>

#include <exception>

#include "app/core/rootstore.h"
#include "app/core/zebmessages.h"
#include "app/core/zebversion.h"
#include "platform/securewipe.h"

TFormzebformatmain* Formzebformatmain = nullptr;

namespace {

QString qs(const std::u16string& s) { return QString::fromStdU16String(s); }
QString qpath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// The labels, the button and the check boxes are drawn a little larger than the edit boxes (15 to 13).
constexpr double kCaptionScale = 15.0 / 13.0;
// The edit boxes are at least this many average characters wide; the key file box keeps this width.
constexpr int kEditChars = 64;

// Empties a password box and overwrites the characters it held. Once the box has let go of its text,
// the copy taken here is the only owner of that buffer, so the wipe reaches the box's own last copy;
// setText also drops the box's undo steps (which hold the typed characters one by one).
void clearPasswordBox(QLineEdit* edit)
{
    QString last = edit->text();
    edit->setText(QString());
    last.resize(last.capacity());  // the whole buffer, also characters beyond the text (deleted ones)
    if (!last.isEmpty()) secureWipe(last.data(), static_cast<std::size_t>(last.size()) * sizeof(QChar));
}

} // namespace

std::optional<std::filesystem::path> TQtConversionUi::chooseFolder(const std::u16string& title)
{
    QSettings settings;
    const QString last = settings.value(QLatin1String(lastFolderKey)).toString();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const QString dir = QFileDialog::getExistingDirectory(fowner, qs(title), QDir(last).exists() ? last : QString(),
                                                          QFileDialog::ShowDirsOnly);
    QApplication::restoreOverrideCursor();
    if (dir.isEmpty()) return std::nullopt;
    settings.setValue(QLatin1String(lastFolderKey), dir);
    fchosen = std::filesystem::path(dir.toStdU16String());
    return fchosen;
}

void TQtConversionUi::showMessage(const std::u16string& text)
{
    // the message announcing the written files is the only one that starts with this text
    const bool written = !fchosen.empty() && text.starts_with(zebmsg::pfxWritten);
    auto box = makeMessageBox(fowner, qs(text), written ? qpath(fchosen / "mykeys") : QString());
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box->exec();
    QApplication::restoreOverrideCursor();
}

void TQtConversionUi::showError(const std::u16string& text)
{
    QMessageBox box(QMessageBox::Critical, qs(zebmsg::appTitle), qs(text), QMessageBox::Ok, fowner);
    box.setTextFormat(Qt::PlainText);  // file names and certificate texts are shown as they are, never as markup
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& text, const QString& outputFolder)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, qs(zebmsg::appTitle), text, QMessageBox::Ok,
                                             owner);
    box->setTextFormat(Qt::PlainText);  // file names and certificate texts are shown as they are, never as markup
    if (!outputFolder.isEmpty()) {
        QPushButton* open = box->addButton(QString::fromUtf16(u"Відкрити папку"), QMessageBox::ActionRole);
        open->setObjectName(QStringLiteral("openFolder"));
        QObject::connect(open, &QPushButton::clicked, open,
                         [outputFolder] { QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder)); });
    }
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

bool installQtUkrainianTranslation()
{
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_uk"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QString windowTitleWithVersion()
{
    return qs(zebmsg::appTitle) + QStringLiteral(" (zebkeyconverter %1)").arg(QLatin1String(zebVersion));
}

TFormzebformatmain::TFormzebformatmain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      frootStores(defaultRootStoreFolders())
{
    setObjectName(QStringLiteral("Formzebformatmain"));
    setWindowTitle(windowTitleWithVersion());
    setWindowIcon(QIcon::fromTheme(QStringLiteral("zebkeyconverter")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Tahoma where the machine has it; every size follows the application font
    QFont family;
    family.setFamilies({QStringLiteral("Tahoma"), QApplication::font().family()});
    setFont(family);

    auto makeLabel = [&](const char* name, const char16_t* text, bool centred) {
        auto* l = new QLabel(QString::fromUtf16(text), this);
        l->setObjectName(QString::fromLatin1(name));
        if (centred) l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto makeEdit = [&](const char* name, bool password) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        if (password) {
            e->setEchoMode(QLineEdit::Password);
            // every character shown as "*"
            e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        }
        return e;
    };

    // Each label names its box for screen readers (the box's accessible name is the label's text) and
    // carries the box's Alt shortcut: З for ZEB, П for PFX, Н for the new name, Ф for the key file.
    Label1 = makeLabel("Label1", u"Пароль &захисту ключа в форматі ZEB", true);
    editzebpass = makeEdit("editzebpass", true);
    Label2 = makeLabel("Label2", u"&Пароль захисту ключа в форматі PKCS#12 (PFX)", true);
    editasspkcs = makeEdit("editasspkcs", true);
    const QString emptyPkcs12 =
        QString::fromUtf16(u"Якщо це поле залишити пустим, то буде використано пароль захисту ключів ZEB");
    editasspkcs->setToolTip(emptyPkcs12);
    editasspkcs->setAccessibleDescription(emptyPkcs12);
    Label3 = makeLabel("Label3", u"&Нове ім'я ключа", true);
    Editalias = makeEdit("Editalias", false);
    Editalias->setToolTip(QString::fromUtf16(u"Якщо це поле залишити пустим, то буде використано ім'я сертифіката"));
    Editalias->setAccessibleDescription(
        QString::fromUtf16(u"Ім'я файлу без шляху (без символів \"/\", \"\\\" та \"..\"). Якщо це поле залишити "
                           u"пустим, то буде використано ім'я сертифіката"));
    Label4 = makeLabel("Label4", u"&Файл з ключем", false);
    Editkeyname = makeEdit("Editkeyname", false);
    Label1->setBuddy(editzebpass);
    Label2->setBuddy(editasspkcs);
    Label3->setBuddy(Editalias);
    Label4->setBuddy(Editkeyname);
    Editkeyname->setText(QStringLiteral("key-6.dat"));
    Buttonmakepfx = new QPushButton(QString::fromUtf16(u"Переформатувати ключ"), this);
    Buttonmakepfx->setObjectName(QStringLiteral("Buttonmakepfx"));
    CheckBox1 = new QCheckBox(QString::fromUtf16(u"Сертифікати також зберегти"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setLayoutDirection(Qt::RightToLeft);  // caption to the left of the box
    CheckBox1->setChecked(true);
    // beyond the original window: the container's second (key-agreement) key as well; off at start
    CheckBoxsecondkey = new QCheckBox(QString::fromUtf16(u"Другий ключ (шифрування) також зберегти"), this);
    CheckBoxsecondkey->setObjectName(QStringLiteral("CheckBoxsecondkey"));
    CheckBoxsecondkey->setLayoutDirection(Qt::RightToLeft);  // like the certificates box
    CheckBoxsecondkey->setChecked(false);

    // One column: each label right above its box, the groups evenly apart, then the button and the
    // check boxes. The labels keep their natural width; the boxes, the button and the check boxes
    // stretch with the window, except the key file box.
    auto* window = new QVBoxLayout(this);
    window->setSizeConstraint(QLayout::SetMinimumSize);
    fcolumn = new QVBoxLayout;
    window->addLayout(fcolumn);
    for (auto [label, edit] : {std::pair<QLabel*, QLineEdit*>{Label1, editzebpass}, {Label2, editasspkcs},
                               {Label3, Editalias}, {Label4, Editkeyname}}) {
        auto* group = new QVBoxLayout;
        group->setSpacing(2);
        group->addWidget(label, 0, Qt::AlignLeft);
        group->addWidget(edit, 0, edit == Editkeyname ? Qt::AlignLeft : Qt::Alignment());
        fcolumn->addLayout(group);
    }
    factions = new QVBoxLayout;
    window->addLayout(factions);
    factions->addWidget(Buttonmakepfx);
    factions->addWidget(CheckBox1);
    factions->addWidget(CheckBoxsecondkey);
    window->addStretch(1);

    // tab order: ZEB password, PKCS#12 password, new name, button, certificates box, second key box,
    // key file
    setTabOrder(editzebpass, editasspkcs);
    setTabOrder(editasspkcs, Editalias);
    setTabOrder(Editalias, Buttonmakepfx);
    setTabOrder(Buttonmakepfx, CheckBox1);
    setTabOrder(CheckBox1, CheckBoxsecondkey);
    setTabOrder(CheckBoxsecondkey, Editkeyname);

    applyFonts();
    resize(minimumSizeHint());

    connect(Buttonmakepfx, &QPushButton::clicked, this, &TFormzebformatmain::ButtonmakepfxClick);
}

// Sizes that depend on the font: caption fonts, margins, gaps and the width of the edit boxes.
void TFormzebformatmain::applyFonts()
{
    QFont caption = font();
    if (caption.pointSizeF() > 0) caption.setPointSizeF(caption.pointSizeF() * kCaptionScale);
    else caption.setPixelSize(static_cast<int>(caption.pixelSize() * kCaptionScale + 0.5));
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, Label3, Label4, Buttonmakepfx, CheckBox1,
                                                      CheckBoxsecondkey})
        w->setFont(caption);

    const QFontMetrics fm(font());
    const int line = fm.height();
    const int editWidth = fm.averageCharWidth() * kEditChars;
    for (QLineEdit* e : {editzebpass, editasspkcs, Editalias}) e->setMinimumWidth(editWidth);
    Editkeyname->setFixedWidth(editWidth);

    auto* window = static_cast<QVBoxLayout*>(layout());
    window->setContentsMargins(3 * line, 3 * line / 2, 3 * line, 3 * line / 2);
    window->setSpacing(line);
    fcolumn->setSpacing(line);
    factions->setSpacing(line);
    factions->setContentsMargins(2 * line, 0, 2 * line, 0);
}

void TFormzebformatmain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && factions != nullptr) applyFonts();  // not while being built
}

void TFormzebformatmain::ButtonmakepfxClick()
{
    TQtConversionUi qtUi(this);
    TConversionUi& ui = fuiOverride ? *fuiOverride : static_cast<TConversionUi&>(qtUi);
    TConversionInputs in;  // its passwords wipe themselves; the plain strings they are made of are wiped on the way in
    in.zebPassword = TSecurePassword(editzebpass->text().toStdU16String());
    in.pkcs12Password = TSecurePassword(editasspkcs->text().toStdU16String());
    in.alias = Editalias->text().toStdU16String();
    in.keyFileName = Editkeyname->text().toStdU16String();
    in.saveCertificates = CheckBox1->isChecked();
    in.saveSecondKey = CheckBoxsecondkey->isChecked();

    Buttonmakepfx->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        flastResult = runConversion(in, frootStores, ui);
    } catch (const std::exception& e) {
        // runConversion reports its own failures; this only guards the slot
        flastResult = TConversionResult{};
        ui.showError(QString::fromUtf8(e.what()).toStdU16String());
    } catch (...) {
        flastResult = TConversionResult{};
        ui.showError(u"Unknown error");
    }
    QApplication::restoreOverrideCursor();
    Buttonmakepfx->setEnabled(true);
    // After a conversion the passwords are not needed any more; after a failure the user corrects them
    if (flastResult.outcome == TConversionOutcome::written) {
        clearPasswordBox(editzebpass);
        clearPasswordBox(editasspkcs);
    }
}
