export * from './exportFormats'
