// Public surface of charting.
export * from './drawings'
