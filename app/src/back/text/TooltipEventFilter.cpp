#include "TooltipEventFilter.h"

#include "ConfigMgr.h"

#include <QEvent>
#include <QTextDocument>
#include <QWidget>

bool TooltipEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange) {
        const QString& code = ConfigMgr::instance()->language;
        if (!code.contains(QLatin1String("en_")) && !code.contains(QLatin1String("zh_"))) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget) {
                const QString tip = widget->toolTip();
                if (!tip.isEmpty() && !Qt::mightBeRichText(tip)) {
                    // The plain text is escaped before it becomes markup: a "<"
                    // in a model name must show as it is. Line breaks stay.
                    QString html = tip.toHtmlEscaped();
                    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
                    // The new tooltip is rich text, so the change event it
                    // sends passes this filter unchanged.
                    widget->setToolTip(QLatin1String("<FONT COLOR=black>") + html
                                       + QLatin1String("</FONT>"));
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
