#include "app/gui/Unitzebeormatmain.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

#include <exception>

#include "app/core/zebmessages.h"
#include "platform/securewipe.h"

TFormzebformatmain* Formzebformatmain = nullptr;

namespace {

QString qs(const std::u16string& s) { return QString::fromStdU16String(s); }

// Dialogs of the window itself; each one shows the normal cursor while the busy cursor is on.
class TQtConversionUi : public TConversionUi {
public:
    explicit TQtConversionUi(QWidget* owner) : fowner(owner) {}
    std::optional<std::filesystem::path> chooseFolder(const std::u16string& title) override
    {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QString dir = QFileDialog::getExistingDirectory(fowner, qs(title), QString(), QFileDialog::ShowDirsOnly);
        QApplication::restoreOverrideCursor();
        if (dir.isEmpty()) return std::nullopt;
        return std::filesystem::path(dir.toStdU16String());
    }
    void showMessage(const std::u16string& text) override
    {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QMessageBox::information(fowner, qs(zebmsg::appTitle), qs(text));
        QApplication::restoreOverrideCursor();
    }
    void showError(const std::u16string& text) override
    {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        QMessageBox::critical(fowner, qs(zebmsg::appTitle), qs(text));
        QApplication::restoreOverrideCursor();
    }

private:
    QWidget* fowner;
};

QFont tahoma(int pixelHeight)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelHeight);
    return f;
}

} // namespace

TFormzebformatmain::TFormzebformatmain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      frootStore(defaultRootStoreFolder())
{
    setObjectName(QStringLiteral("Formzebformatmain"));
    setWindowTitle(qs(zebmsg::appTitle));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The layout is given for 120 pixels per inch and scales with the screen.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    fscale = dpi / 120.0;
    auto px = [this](int v) { return static_cast<int>(v * fscale + 0.5); };
    setFont(tahoma(px(13)));

    auto makeLabel = [&](const char* name, const char16_t* text, bool centred) {
        auto* l = new QLabel(QString::fromUtf16(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(tahoma(px(15)));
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

    Label1 = makeLabel("Label1", u"Пароль захисту ключа в форматі ZEB", true);
    editzebpass = makeEdit("editzebpass", true);
    Label2 = makeLabel("Label2", u"Пароль захисту ключа в форматі PKCS#12 (PFX)", true);
    editasspkcs = makeEdit("editasspkcs", true);
    editasspkcs->setToolTip(
        QString::fromUtf16(u"Якщо це поле залишити пустим, то буде використано пароль захисту ключів ZEB"));
    Label3 = makeLabel("Label3", u"Нове ім'я ключа", true);
    Editalias = makeEdit("Editalias", false);
    Editalias->setToolTip(QString::fromUtf16(u"Якщо це поле залишити пустим, то буде використано ім'я сертифіката"));
    Label4 = makeLabel("Label4", u"Файл з ключем", false);
    Editkeyname = makeEdit("Editkeyname", false);
    Editkeyname->setText(QStringLiteral("key-6.dat"));
    Buttonmakepfx = new QPushButton(QString::fromUtf16(u"Переформатувати ключ"), this);
    Buttonmakepfx->setObjectName(QStringLiteral("Buttonmakepfx"));
    Buttonmakepfx->setFont(tahoma(px(15)));
    CheckBox1 = new QCheckBox(QString::fromUtf16(u"Сертифікати також зберегти"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setFont(tahoma(px(15)));
    CheckBox1->setLayoutDirection(Qt::RightToLeft);  // caption to the left of the box
    CheckBox1->setChecked(true);

    fplacements = {
        {Label1, QRect(62, 24, 257, 18), true},       {editzebpass, QRect(62, 48, 451, 24), true},
        {Label2, QRect(62, 88, 338, 18), true},       {editasspkcs, QRect(62, 112, 451, 24), true},
        {Label3, QRect(62, 152, 109, 18), true},      {Editalias, QRect(62, 176, 451, 24), true},
        {Label4, QRect(64, 208, 103, 18), false},     {Editkeyname, QRect(64, 232, 449, 24), false},
        {Buttonmakepfx, QRect(94, 275, 405, 25), true}, {CheckBox1, QRect(94, 319, 405, 17), true},
    };

    // tab order: ZEB password, PKCS#12 password, new name, button, check box, key file
    setTabOrder(editzebpass, editasspkcs);
    setTabOrder(editasspkcs, Editalias);
    setTabOrder(Editalias, Buttonmakepfx);
    setTabOrder(Buttonmakepfx, CheckBox1);
    setTabOrder(CheckBox1, Editkeyname);

    const QSize client(px(fdesignClient.width()), px(fdesignClient.height()));
    setMinimumSize(client);
    resize(client);
    place();

    connect(Buttonmakepfx, &QPushButton::clicked, this, &TFormzebformatmain::ButtonmakepfxClick);
}

void TFormzebformatmain::place()
{
    auto px = [this](int v) { return static_cast<int>(v * fscale + 0.5); };
    const int extra = std::max(0, width() - px(fdesignClient.width()));
    for (const auto& p : fplacements) {
        QRect r(px(p.design.left()), px(p.design.top()), px(p.design.width()), px(p.design.height()));
        if (p.stretch) r.setWidth(r.width() + extra);
        // a label never clips its text (the fall-back font of a system without Tahoma is wider)
        if (qobject_cast<QLabel*>(p.widget) != nullptr)
            r.setWidth(std::max(r.width(), p.widget->sizeHint().width()));
        p.widget->setGeometry(r);
    }
}

void TFormzebformatmain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TFormzebformatmain::ButtonmakepfxClick()
{
    TQtConversionUi qtUi(this);
    TConversionUi& ui = fuiOverride ? *fuiOverride : static_cast<TConversionUi&>(qtUi);
    TConversionInputs in;
    in.zebPassword = editzebpass->text().toStdU16String();
    in.pkcs12Password = editasspkcs->text().toStdU16String();
    in.alias = Editalias->text().toStdU16String();
    in.keyFileName = Editkeyname->text().toStdU16String();
    in.saveCertificates = CheckBox1->isChecked();

    Buttonmakepfx->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        flastResult = runConversion(in, frootStore, ui);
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
    secureWipe(in.zebPassword);
    secureWipe(in.pkcs12Password);
}
