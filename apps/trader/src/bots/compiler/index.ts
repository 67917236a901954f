// The bot compiler: the editor's text wrapped into a module and compiled in the bundler's own worker.
export { wrapBotSource, type BotModuleMeta } from './wrap'
export type { CompileResult, CompileOptions } from './transform'
export { botCompiler, createBotCompiler, type BotCompiler, type CompilerPort } from './botCompiler'
