// The bot library, the bots store and the package format.
export { BotLibrary, BOT_LIBRARY_KEY } from './botLibrary'
export { summaryOf, type BotRecord, type BotSummary, type BotLogEntry } from './botRecord'
export {
  exportSourcePackage,
  exportCompiledPackage,
  importPackage,
  validatePackage,
  signCode,
  verifyCode,
  PACKAGE_EXTENSION,
  MAX_PACKAGE_BYTES,
  PACKAGE_TOO_LARGE,
  type BotManifest,
  type PackageFormat,
  type ValidateResult,
} from './botPackage'
export { useBotsStore, BOTS_STORE_KEY, type KillSwitchMark } from './botsStore'
