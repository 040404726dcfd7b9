#pragma once

#include <QString>

#include <memory>

namespace Marlin {

class HeldFolder;

// The outcome of one item that did not simply succeed: one case bit, how the
// job shows it and the text for the user.
struct IterationResult
{
    enum CaseId {
        CaseError = 1,
        CaseTargetExists = 4,
        CaseFolderSkipped = 8,
        CaseTrashFull = 16,
        CaseIncompleteFile = 32,
        CaseFileTooLarge = 64,
    };
    enum CaseType {
        CaseTypeNone = 0,
        CaseTypeError = 1,
        CaseTypeWait = 2,
        CaseTypeQuestion = 3,
        CaseTypeFatal = 4,
    };
    enum Reply {
        ReplyYes = 1,
        ReplyYesAll = 2,
        ReplySkip = 3,
        ReplySkipAll = 4,
    };

    IterationResult() = default;
    IterationResult(int id, const QString& text, int type)
        : caseId(id)
        , message(text)
        , caseType(type)
    {
    }

    int caseId = 0;
    QString message;
    int caseType = 0;
    // The message is rich text; every other message is plain.
    bool richText = false;
    // CaseIncompleteFile: the partly written file the worker made itself,
    // and the name it was meant to get.
    QString partialPath;
    QString targetPath;
    // The folder both are named through, where they are (pathIn): kept
    // open while the job may still act on them.
    std::shared_ptr<const HeldFolder> folder;
};

} // namespace Marlin
