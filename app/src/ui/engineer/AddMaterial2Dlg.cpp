/*
 * Asks for a material name and a layer thickness and hands them back with a result code. showMsg
 * either runs the dialog on the stack or, when setResponder has installed a function, asks that
 * instead; both ways end in packed(), which joins code and thickness into one number. The dialog
 * ends through done() with 0 or 2, since QDialog's own codes would mean something else to the
 * callers.
 */
#include "AddMaterial2Dlg.h"

#include "ComboBox.h"
#include "EngineerTexts.h"
#include "FontLevel.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
AddMaterial2Dlg::Responder &installedResponder()
{
    static AddMaterial2Dlg::Responder responder;
    return responder;
}

QHBoxLayout *row()
{
    auto *r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    return r;
}

std::int64_t packed(int code, int thicknessUm)
{
    // The thickness takes the high half, so 50 um with code 2 gives 50 * 2^32 + 2 = 214748364802.
    // Going through uint32 keeps a negative code from spreading its sign bits over the thickness.
    return (std::int64_t(thicknessUm) << 32) | std::int64_t(std::uint32_t(code));
}
}

// The layouts give the controls a parent. Those that are plain members are destroyed before the
// base class deletes its children; m_thickness, made with new, is left to that parent.
AddMaterial2Dlg::AddMaterial2Dlg(QWidget *parent, Qt::WindowFlags)
    : TitleDlg(parent, 8, 10, Qt::WindowCloseButtonHint)
    , m_thickness(new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec")))
{
    const double s = Utils::fontScaleFactor(currentFontLevel());
    setMaximumWidth(int(500 * s));
    setMinimumWidth(int(400 * s));

    m_prompt.setWordWrap(true);
    m_prompt.setAlignment(Qt::AlignVCenter);
    m_name.setMaxLength(30);
    m_thicknessLabel.setText(TextMgr::text(EngineerText::kLayerThicknessShort));
    for (int um : {25, 50, 75, 100, 200})
        m_thickness->addItem(QStringLiteral("%1um").arg(um), um);
    m_thickness->setCurrentIndex(0);

    QHBoxLayout *promptRow = row();
    promptRow->addWidget(&m_prompt);
    promptRow->addStretch(1);
    QHBoxLayout *nameRow = row();
    nameRow->addWidget(&m_name);
    QHBoxLayout *thicknessRow = row();
    thicknessRow->setSpacing(10);
    thicknessRow->addWidget(&m_thicknessLabel);
    thicknessRow->addWidget(m_thickness);
    QHBoxLayout *buttonRow = row();
    buttonRow->addStretch(1);
    buttonRow->addWidget(&m_ok);

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(32, 20, 32, 20);
    content->addLayout(promptRow);
    content->addSpacing(8);
    content->addLayout(nameRow);
    content->addSpacing(8);
    content->addLayout(thicknessRow);
    content->addSpacing(24);
    content->addLayout(buttonRow);

    connect(&m_ok, &QPushButton::clicked, this, [this] { done(0); });
}

void AddMaterial2Dlg::accept()
{
    done(0);
}

// QDialog's own reject would return 0, which callers read as OK.
void AddMaterial2Dlg::reject()
{
    done(2);
}

AddMaterial2Dlg::Responder AddMaterial2Dlg::setResponder(Responder responder)
{
    Responder previous = std::move(installedResponder());
    installedResponder() = std::move(responder);
    return previous;
}

std::int64_t AddMaterial2Dlg::showMsg(QWidget *parent, const QString &title, const QString &prompt, QString &name,
                                      const QString &buttonText, bool readOnly)
{
    if (installedResponder()) {
        QString edited = name.left(30);
        int thickness = 25;
        const int code = installedResponder()(Request{parent, title, prompt, buttonText, readOnly}, edited, thickness);
        name = readOnly ? name : edited.left(30);
        return packed(code, thickness);
    }

    AddMaterial2Dlg dlg(parent);
    dlg.setWindowFlags(dlg.windowFlags() | Qt::WindowCloseButtonHint);
    dlg.setWindowTitle(title);
    dlg.m_prompt.setText(prompt);
    // The 30-character limit set in the constructor cuts a longer name here, so name comes back
    // shortened even when the prompt is cancelled.
    dlg.m_name.setText(name);
    dlg.m_ok.setText(buttonText);
    if (readOnly)
        dlg.m_name.setEnabled(false);
    const int code = dlg.exec();
    const int thickness = dlg.m_thickness->currentData().toInt();
    name = dlg.m_name.text();
    return packed(code, thickness);
}
