import type { Plugin } from 'vite'

export function patchChartLibrary(code: string, build: 'production' | 'development'): string
export function chartRows(): Plugin
interface Noted {
  __rows?: readonly unknown[]
  __rowsFrom?: number
  __indexFrom?: number
}
export function rowsChanged(series: Noted, rows: readonly unknown[], position: number): void
export function indexChanged(series: Noted, index: number): void
export function keepBarItems<I, R>(
  items: I[],
  view: { __barRows?: R[] },
  series: Noted,
  rows: readonly R[],
  make: (row: R, i: number) => I,
  time: string,
  index: string,
): I[]
