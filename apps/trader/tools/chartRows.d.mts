import type { Plugin } from 'vite'

export function patchChartLibrary(code: string, build: 'production' | 'development'): string
export function chartRows(): Plugin
export function keepBarItems<I, R>(
  items: I[],
  view: { __barRows?: R[] },
  rows: readonly R[],
  make: (row: R, i: number) => I,
  time: string,
  index: string,
): I[]
