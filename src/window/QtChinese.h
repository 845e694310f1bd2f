#pragma once

class QCoreApplication;

// Qt's own texts in Chinese, as the window's own are, whatever the system's locale: the file
// dialogs (开始记录..., 保存图片), the text fields' edit menu, the standard buttons. Loads Qt's
// translations (Debian's qt6-translations-l10n) and makes Chinese the default locale, so that
// the dialogs' dates and sizes read alike. False when the translations are not installed: Qt's
// texts then stay English and nothing else changes.
bool LoadQtChinese(QCoreApplication& app);
