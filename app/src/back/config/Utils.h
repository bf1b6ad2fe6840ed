#pragma once

// General static helpers of the desktop program.
// The widget and layout members (alignWgts, makeFrame, newCenterWgtsLayout,
// createHLineWidget, createVLineWidget, setLabelImage, elidedText,
// needAdjustSize, clearFocus) need the toolkit's style and are implemented
// in app/src/ui/toolkit/UtilsWidgets.cpp; everything else is in Utils.cpp
// of this library.

#include "AppTypes.h"
#include "MaterialTypes.h"
#include "SlicePrefDLP.h"

#include <QBoxLayout>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdarg>
#include <map>
#include <string>

class QFile;
class QFontMetrics;
class QFrame;
class QLabel;
class QObject;
class QWidget;

namespace bvslicer {
struct slicer_config_t;
}

class Utils {
public:
    // --- Paths and names ---
    static QString joinPath(const QString& a, const QString& b);
    static QString joinPath(const QString& a, const QString& b, const QString& c);
    // base, then UTF-8 C strings ending with a null pointer.
    static QString joinPath(const QString* base, ...);
    static QString replacePath(const QString& path);
    static std::string combine(const std::string& a, const std::string& b);
    static QString changeInvalidName(QString name);
    static bool isInvalidChar(QChar c);

    // --- File-dialog filters ---
    static QString toQtFilter(const QStringList& extensions);
    // first list, then further lists ending with a null pointer.
    static QString toQtFilter(const QStringList* first, ...);
    static void fromQtFilter(const QString& filter, QVector<QStringList>& lists);

    // --- Language variants of files ---
    static QString matchLanFile(const QString& folder, QString prefix, const QString& language,
                                const QString& suffix);
    static QString matchLanStr(const QStringList& paths, QString prefix, const QString& language,
                               const QString& suffix);

    // --- Widgets and layouts (GUI thread; implemented by the toolkit) ---
    // labels ending with a null pointer.
    static void alignWgts(QLabel* first, ...);
    static void alignWgts(const QVector<QLabel*>& labels);
    // widgets ending with a null pointer; all get the widest size hint.
    template <typename T>
    static void alignWgts(T* first, ...);
    static QBoxLayout* makeFrame(QWidget* parent, QBoxLayout::Direction direction);
    static QBoxLayout* newCenterWgtsLayout(QWidget* widget, QBoxLayout::Direction direction);
    static QFrame* createHLineWidget();
    static QFrame* createVLineWidget();
    static void setLabelImage(QLabel& label, const QString& imagePath);
    static QString elidedText(const QString& text, int width, const QFontMetrics& metrics);
    static void needAdjustSize(QObject* object);
    static void clearFocus(QWidget* widget);

    // --- Formatting and catalogue ---
    static double fontScaleFactor(int level);
    static QString toString(float value, int decimals);
    static QString machineIcon(int productId);
    // The icon of a catalogue machine id (throws "invalid machine id").
    static QString machineIconById(DMachineId machineId);
    // Printer family for the scene's print-time estimates: 3 for every machine.
    static int graphPrinterType(DMachineId machineId);
    static SlicePrefDLP cfgToPref(const bvslicer::slicer_config_t& config);

    // --- Files written for the user ---
    // Both write beside dest and rename over it when complete (QSaveFile):
    // a failure or the end of the process at any moment leaves the old dest
    // or the new one. False when src cannot be read or dest not written.
    static bool writeWhole(const QString& dest, const QByteArray& data);
    static bool copyWhole(const QString& src, const QString& dest);

    // --- File-encryption envelope ---
    // Passphrase of every envelope; a setting with a built-in default, set
    // once at start-up. Never logged or shown.
    static QString m_encryptPwd;
    static bool encryptFile(QString dest, QString src);
    static bool encryptFile(QString dest, const QByteArray& data);
    static bool decryptFile(QString dest, QString src, bool keepPadding);
    static bool decryptFileToTemp(QFile& target, QString src, bool keepPadding);
    static bool decryptFileToBytes(QByteArray& out, QString src, bool keepPadding);
    static bool encryptText(QString& text);
    static bool decryptText(QString& text);

    // --- Material catalogue queries ---
    static void getMaterialParams(int pid, MaterialParams& params);
    static void getCustomMaterialParams(MaterialParams& params);
    static QStringList getSliceCfgExt();
    static QString getCustomManufacturerName();
    static void getFactorys(int pid, MaterialParams params, QStringList& factories);
    static void getMaterialTypes(int pid, QString factory, MaterialParams params, QStringList& types,
                                 bool custom);
    static void getMaterialTypes(int pid, QString factory, MaterialParams params,
                                 std::map<QString, bool>& types, bool custom);
    static void getMaterialRealTypes(int pid, QString factory, MaterialParams params,
                                     QVector<QStringList>& lists, bool custom);
    static void getVersions(int pid, QString factory, QString type, MaterialParams params,
                            QStringList& versions, bool custom);
    static void getMaterials(int pid, QString factory, QString type, QString version,
                             MaterialParams params, MaterialInfos& infos, bool custom);
    static void getNewestMaterisls(int pid, QString factory, QString type, MaterialParams params,
                                   MaterialInfos& infos, bool custom);
    static bool compareVersion(QString a, QString b);
    static bool sameMaterialAttr(const MachineMaterial& a, const MachineMaterial& b);
    static void getApplicationImgs(int pid, MachineApplication& images);
};

template <typename T>
void Utils::alignWgts(T* first, ...)
{
    QVector<T*> widgets;
    va_list args;
    va_start(args, first);
    for (T* w = first; w; w = va_arg(args, T*))
        widgets.append(w);
    va_end(args);
    int width = 0;
    for (T* w : widgets)
        width = qMax(width, w->sizeHint().width());
    for (T* w : widgets)
        w->setFixedWidth(width);
}
