/*
 * Supplies the upgrader's message texts in Chinese or English. The language number is read once
 * from the desk's settings by one function and handed to the other, which picks the wording for a
 * message identifier. Nothing is cached here, so a caller keeps the number and passes it with each
 * request. Texts with place markers come back unfilled.
 */
#include "zupro/zuprotext.h"

#include "platform/text/ini.h"

namespace nomi::zupro {

// The 0 handed to the read is its default, so a missing entry gives Chinese. Other numbers are
// folded to 0 as well: a stored 2 returns 0, and callers only ever see 0 or 1.
int DeskLanguage(const QString& workFolder)
{
    const int language = nomi::platform::getPrivateProfileInt(
        QStringLiteral("Nomi"), QStringLiteral("LanguageType"), 0, workFolder + QStringLiteral("/NomiConfig/Nomi.ini"));
    return language == 1 ? 1 : 0;
}

// Both wordings of a message carry the same place markers, so a caller can fill them with
// QString::arg without looking at the language. Keep the markers equal when changing one wording.
QString Text(ZuproText text, int language)
{
    const bool en = language == 1;
    switch (text) {
    case ZuproText::SettingsMissing:
        return en ? QStringLiteral("Zupro.INI was not found: the upgrader cannot read its settings.")
                  : QStringLiteral("未找到 Zupro.INI 文件，无法正确读取配置！");
    case ZuproText::ListTooLong:
        // The first value filled in is the list's line count and the second the limit: 1200 and
        // 1000 give "has 1200 lines, more than the 1000".
        return en ? QStringLiteral("The update service's list has %1 lines, more than the %2 an update may have. "
                                   "The whole list was refused: nothing was installed.")
                  : QStringLiteral("更新服务的文件列表有 %1 行，超过上限 %2 行，\n整个列表未被采用。");
    case ZuproText::CannotStart:
        // Ends in a colon so that the cause can be appended directly; the full-width Chinese colon
        // needs no space after it.
        return en ? QStringLiteral("The upgrader cannot start: ") : QStringLiteral("升级程序无法启动：");
    case ZuproText::ServiceQuestion:
        return en ? QStringLiteral("A new version of Lantor was found. Upgrade it now?")
                  : QStringLiteral("发现新版本的Lantor，是否现在升级？");
    case ZuproText::ServiceCaption:
        return en ? QStringLiteral("Lantor upgrade") : QStringLiteral("Lantor 升级");
    case ZuproText::RefusedCount:
        return en ? QStringLiteral("Files of the update refused: %1. None of them was installed or run.")
                  : QStringLiteral("更新中有 %1 个文件被拒绝，均未安装也未运行：");
    case ZuproText::ReasonNoManifest:
        // This and the other reasons start with a dash and a count, to stand as lines under the
        // RefusedCount heading. With 3 filled in, the line begins "- 3 came without".
        return en ? QStringLiteral("- %1 came without a valid signed manifest (none was sent, or its signature "
                                   "does not hold for this update)")
                  : QStringLiteral("- %1 个没有有效的厂商签名清单（未发送清单，或清单的签名对本次更新无效）");
    case ZuproText::ReasonNotListed:
        return en ? QStringLiteral("- %1 not named in the signed manifest")
                  : QStringLiteral("- %1 个不在厂商签名的清单中");
    case ZuproText::ReasonBytes:
        // Here the contents are judged against the signed manifest, whereas ReasonDamaged speaks
        // of a mismatch with the update's list.
        return en ? QStringLiteral("- %1 named in the signed manifest, but with other contents than it signs")
                  : QStringLiteral("- %1 个在签名清单中，但内容与清单所记不符");
    case ZuproText::ReasonDamaged:
        return en ? QStringLiteral("- %1 whose contents do not match the update's list (damaged on the way)")
                  : QStringLiteral("- %1 个内容与更新列表不符（传送中损坏）");
    case ZuproText::ReasonPlace:
        return en ? QStringLiteral("- %1 aimed at a place no update may write")
                  : QStringLiteral("- %1 个目标位置不允许更新写入");
    case ZuproText::ReasonOlder:
        return en ? QStringLiteral("- %1 of an update older than the installed version")
                  : QStringLiteral("- %1 个属于比已安装版本更旧的更新");
    case ZuproText::ReasonProgram:
        return en ? QStringLiteral("- %1 programs, and this upgrader holds no signing key")
                  : QStringLiteral("- %1 个是程序，而本升级程序没有签名密钥");
    case ZuproText::ReasonMissing:
        return en ? QStringLiteral("- %1 named in the signed manifest, but left off the list or not sent")
                  : QStringLiteral("- %1 个厂商签名的文件被更新服务遗漏或未发送");
    case ZuproText::SignedNames:
        return en ? QStringLiteral("Named in the signed manifest:") : QStringLiteral("签名清单中的名称：");
    case ZuproText::NotWhole:
        // Says that nothing was installed, so it fits only a stop before any file is replaced;
        // PutBack is the wording once files had to be restored.
        return en ? QStringLiteral("The update is not complete: nothing of it was installed and the installed "
                                   "version stays.")
                  : QStringLiteral("更新不完整：未安装任何文件，已安装的版本保持不变。");
    case ZuproText::PutBack:
        return en ? QStringLiteral("The update could not be installed: every file was put back as it was.")
                  : QStringLiteral("更新无法安装：所有文件均已恢复原状。");
    case ZuproText::FloorLost:
        // Here the marker takes text that tells which record was lost, not a count.
        return en ? QStringLiteral("One record of the installed update (%1) was missing or damaged; the other "
                                   "was used and the record was written again.")
                  : QStringLiteral("已安装更新的一份记录（%1）丢失或损坏，已采用另一份记录并重新写入。");
    case ZuproText::InterruptedFinished:
        return en ? QStringLiteral("The last update was interrupted halfway and left the programs partly old, partly "
                                   "new. It has now been completed: every file is of the new version.")
                  : QStringLiteral("上次更新中途中断，程序曾处于新旧混合状态。现已完成该更新：所有文件均为新版本。");
    case ZuproText::InterruptedPutBack:
        return en ? QStringLiteral("The last update was interrupted halfway and left the programs partly old, partly "
                                   "new. It could not be completed: every file was put back to the old version.")
                  : QStringLiteral("上次更新中途中断，程序曾处于新旧混合状态。该更新无法完成：所有文件均已恢复为旧版本。");
    case ZuproText::ButtonOk:
        return en ? QStringLiteral("OK") : QStringLiteral("确定");
    case ZuproText::ButtonYes:
        return en ? QStringLiteral("Yes") : QStringLiteral("是");
    case ZuproText::ButtonNo:
        return en ? QStringLiteral("No") : QStringLiteral("否");
    }
    // The switch has no default, which lets a compiler warn when a new enumerator lacks a case. A
    // value outside the enumeration ends here and yields a null string.
    return {};
}

} // namespace nomi::zupro
