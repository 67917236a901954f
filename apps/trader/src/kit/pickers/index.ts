// Date, time and colour pickers: the components are registered through ../components.
export * from './logic'
export { isValidColor, convertColor, colorToRgb } from './colorText'
