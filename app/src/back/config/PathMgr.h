#pragma once

#include <QString>

// Every folder and fixed file path of the desktop program, computed once.
// Construction creates the user and temporary folders that must exist
// before anything is written; afterwards the members never change and may be
// read from any thread.
class PathMgr {
public:
    PathMgr();

    static PathMgr* instance();

    QString m_adDir;
    QString m_userDir;              // ~/.Solvandrel, holds the settings file "config"
    QString m_sliceProfileDir;
    QString m_supportProfileDir;
    QString m_dataDir;              // program folder: language files
    QString m_docDir;
    QString m_engineDir;
    QString m_firmwareDir;
    QString m_userFirmwareDir;
    QString m_homeDir;
    QString m_tempDir;              // the user's own temporary folder (see workfolder::userTempRoot)
    QString m_appDir;
    QString m_documentsDir;
    QString m_booleanModulePath;    // the boolean module beside the program
    QString m_modelDir;
    QString m_fontDir;
    QString m_profileDir;           // installed material packages
    QString m_tempProfileDir;
    QString m_connectedMachineDir;
    QString m_auxModelDir;
    QString m_sliceProductDir;
    QString m_profileImgDir;
    QString m_svssDir;
    QString m_installerProfilePath;
    QString m_enginePath;           // the slicing engine program in the engine folder
    QString m_threeMfReaderPath;    // the 3MF reader program, beside the engine

    // This instance's work folder in m_tempDir, made on first use and
    // removed when the instance ends (see WorkFolder.h); empty when it
    // cannot be made.
    QString workDir() const;

    // Name of the product folder: "." and the product name.
    static QString productFolderName();
};
