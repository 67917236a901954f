export * from './useNumberFormat'
export * from './useDateFormat'
export * from './locale'
