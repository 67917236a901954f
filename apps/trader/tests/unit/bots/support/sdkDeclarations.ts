// Pages built without the app's plugins (probes, benches) never open the code
// editor, so they get no declarations.
export const TRADE_CORE_DTS = ''
export const BOT_SDK_DTS = ''
