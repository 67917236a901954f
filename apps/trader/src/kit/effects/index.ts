export { gradientPresets, type GradientPreset } from './gradient'
