export * from './useNumberFormat'
export * from './useDateFormat'
