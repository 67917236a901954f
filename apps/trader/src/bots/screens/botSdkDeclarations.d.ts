// The editor's declaration texts, printed from the bot SDK by the build (tools/botSdkDeclarations.ts).
declare module 'virtual:bot-sdk-declarations' {
  export const TRADE_CORE_DTS: string
  export const BOT_SDK_DTS: string
}
