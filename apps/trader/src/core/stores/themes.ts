export interface ThemeColors {
  primary: string
  secondary: string
  accent: string
  background: string
  surface: string
  surfaceAlt: string
  text: string
  textMuted: string
  border: string
  success: string
  warning: string
  error: string
  info: string
}

export type Shades = Record<string, string>

export interface ThemeDefinition {
  id: string
  name: string
  icon: string
  mode: 'light' | 'dark'
  colors: ThemeColors
  colorPalette: { primary: Shades; surface: Shades }
}

const PRIMARY_STEPS = ['50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950']
const SURFACE_STEPS = ['0', ...PRIMARY_STEPS]

function shades(steps: string[], values: string[]): Shades {
  return Object.fromEntries(steps.map((s, i) => [s, values[i]]))
}

function colors(v: string[]): ThemeColors {
  const [primary, secondary, accent, background, surface, surfaceAlt, text, textMuted, border, success, warning, error, info] = v
  return { primary, secondary, accent, background, surface, surfaceAlt, text, textMuted, border, success, warning, error, info }
}

const SLATE_SURFACE = shades(SURFACE_STEPS, [
  '#ffffff', '#f8fafc', '#f1f5f9', '#e2e8f0', '#cbd5e1', '#94a3b8', '#64748b', '#475569', '#334155', '#1e293b', '#0f172a', '#020617',
])

export const BUILT_IN_THEMES: readonly ThemeDefinition[] = Object.freeze([
  {
    id: 'light',
    name: 'Light',
    icon: '☀️',
    mode: 'light',
    colors: colors(['#09ADA9', '#0a8a86', '#33d9d4', '#ffffff', '#f8fafc', '#f1f5f9', '#1e293b', '#64748b', '#e2e8f0', '#10b981', '#f59e0b', '#ef4444', '#3b82f6']),
    colorPalette: {
      primary: shades(PRIMARY_STEPS, ['#e6fffe', '#ccfffe', '#99fffd', '#66fffc', '#33d9d4', '#0DADA8', '#0a8a86', '#086864', '#054542', '#032320', '#011210']),
      surface: SLATE_SURFACE,
    },
  },
  {
    id: 'dark',
    name: 'Dark',
    icon: '🌙',
    mode: 'dark',
    colors: colors(['#10b981', '#34d399', '#6ee7b7', '#0f172a', '#1e293b', '#334155', '#f1f5f9', '#94a3b8', '#334155', '#34d399', '#fbbf24', '#f87171', '#60a5fa']),
    colorPalette: {
      primary: shades(PRIMARY_STEPS, ['#eff6ff', '#dbeafe', '#bfdbfe', '#93c5fd', '#60a5fa', '#3b82f6', '#2563eb', '#1d4ed8', '#1e40af', '#1e3a8a', '#172554']),
      surface: SLATE_SURFACE,
    },
  },
  {
    id: 'ocean',
    name: 'Ocean',
    icon: '🌊',
    mode: 'dark',
    colors: colors(['#06b6d4', '#0891b2', '#22d3ee', '#0c4a6e', '#075985', '#0e7490', '#e0f2fe', '#7dd3fc', '#0e7490', '#14b8a6', '#f59e0b', '#f43f5e', '#06b6d4']),
    colorPalette: {
      primary: shades(PRIMARY_STEPS, ['#ecfeff', '#cffafe', '#a5f3fc', '#67e8f9', '#22d3ee', '#06b6d4', '#0891b2', '#0e7490', '#155e75', '#164e63', '#083344']),
      surface: shades(SURFACE_STEPS, ['#f0f9ff', '#e0f2fe', '#bae6fd', '#7dd3fc', '#38bdf8', '#0ea5e9', '#0284c7', '#0369a1', '#075985', '#0c4a6e', '#082f49', '#0a1929']),
    },
  },
  {
    id: 'sunset',
    name: 'Sunset',
    icon: '🌅',
    mode: 'dark',
    colors: colors(['#f97316', '#ea580c', '#fb923c', '#451a03', '#7c2d12', '#9a3412', '#fed7aa', '#fdba74', '#9a3412', '#84cc16', '#eab308', '#dc2626', '#f97316']),
    colorPalette: {
      primary: shades(PRIMARY_STEPS, ['#fff7ed', '#ffedd5', '#fed7aa', '#fdba74', '#fb923c', '#f97316', '#ea580c', '#c2410c', '#9a3412', '#7c2d12', '#431407']),
      surface: shades(SURFACE_STEPS, ['#fffbeb', '#fef3c7', '#fde68a', '#fcd34d', '#fbbf24', '#f59e0b', '#d97706', '#b45309', '#92400e', '#78350f', '#451a03', '#1c0a00']),
    },
  },
] as ThemeDefinition[])
