#pragma once

#include "MsgDlg.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Fixture of the material tests: the real custom-material store in the
// private HOME (emptied before each test), a default engine configuration in
// a temporary folder, and scripted answers for the message boxes and both
// name prompts.
class MaterialTestEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString tmp(const QString &rel) const { return m_tmp.filePath(rel); }
    static QString storeFolder();
    // Stored package files, sorted.
    static QStringList storedPackages();
    // "title/text" of every message box so far.
    QStringList messages() const;

    std::vector<MsgRequest> asked;
    int msgAnswer = 0;                                   // every box's answer
    std::deque<QString> typedNames;                      // name prompt answers; none left: closed
    QStringList promptTexts;                             // what each name prompt showed
    QStringList promptTitles;
    std::deque<std::pair<QString, int>> typedThickness;  // thickness prompt: name and um; none left: closed

    QTemporaryDir m_tmp;

private:
    std::unique_ptr<ScopedMsgResponder> m_msg;
};
