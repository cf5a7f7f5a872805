#include "zupro/zuprotext.h"

#include "platform/text/ini.h"

namespace nomi::zupro {

int DeskLanguage(const QString& workFolder)
{
    const int language = nomi::platform::getPrivateProfileInt(
        QStringLiteral("Nomi"), QStringLiteral("LanguageType"), 0, workFolder + QStringLiteral("/NomiConfig/Nomi.ini"));
    return language == 1 ? 1 : 0;
}

QString Text(ZuproText text, int language)
{
    const bool en = language == 1;
    switch (text) {
    case ZuproText::SettingsMissing:
        return en ? QStringLiteral("Zupro.INI was not found: the upgrader cannot read its settings.")
                  : QStringLiteral("未找到 Zupro.INI 文件，无法正确读取配置！");
    case ZuproText::NotSigned:
        return en ? QStringLiteral("These files of the update are not as the maker signed them. "
                                   "They were neither installed nor run:")
                  : QStringLiteral("更新中的以下文件与厂商的签名不符，未安装也未运行：");
    case ZuproText::More:
        return en ? QStringLiteral("... and %1 more (Zupro.log in NomiBin says why).")
                  : QStringLiteral("……另有 %1 个（原因见 NomiBin 中的 Zupro.log）。");
    case ZuproText::ListTooLong:
        return en ? QStringLiteral("The update service's list has %1 lines, more than the %2 an update may have. "
                                   "Nothing of it was taken.")
                  : QStringLiteral("更新服务的文件列表有 %1 行，超过上限 %2 行，\n整个列表未被采用。");
    case ZuproText::CannotStart:
        return en ? QStringLiteral("The upgrader cannot start: ") : QStringLiteral("升级程序无法启动：");
    case ZuproText::ServiceQuestion:
        return en ? QStringLiteral("A new version of Lantor was found. Upgrade it now?")
                  : QStringLiteral("发现新版本的Lantor，是否现在升级？");
    case ZuproText::ServiceCaption:
        return en ? QStringLiteral("Lantor upgrade") : QStringLiteral("Lantor 升级");
    }
    return {};
}

} // namespace nomi::zupro
