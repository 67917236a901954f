import type { ApexOptions } from 'apexcharts'
import type { ReportMetrics, SymbolBreakdown, EquityPoint } from './reportTypes'

export interface ChartColours {
  success: string
  danger: string
  accent: string
  muted: string
  border: string
  foreground: string
}

export const FALLBACK_COLOURS: Readonly<ChartColours> = Object.freeze({
  success: '#46c93a',
  danger: '#ff4757',
  accent: '#1b5cff',
  muted: '#9ca3af',
  border: '#374151',
  foreground: '#9ca3af',
})

/** The theme's colours as the page has them now, each falling back when unset. */
export function readChartColours(root: Element = document.documentElement): ChartColours {
  const style = getComputedStyle(root)
  const out = { ...FALLBACK_COLOURS }
  for (const key of Object.keys(out) as (keyof ChartColours)[]) {
    const v = style.getPropertyValue(`--zarn-${key}`).trim()
    if (v) out[key] = v
  }
  return out
}

const num = (v: unknown) => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

const axisLabels = (c: ChartColours) => ({ style: { fontSize: '11px', colors: c.foreground } })

const base = (c: ChartColours, type: 'area' | 'bar' | 'donut', height: number): ApexOptions['chart'] => ({
  type,
  height,
  background: 'transparent',
  foreColor: c.foreground,
  toolbar: { show: false },
  zoom: { enabled: false },
  animations: { enabled: false },
})

export const lastEquity = (points: readonly EquityPoint[]) => (points.length ? num(points[points.length - 1]!.value) : 0)

export function equityOptions(points: readonly EquityPoint[], c: ChartColours): ApexOptions {
  const colour = lastEquity(points) >= 0 ? c.success : c.danger
  return {
    chart: base(c, 'area', 260),
    theme: { mode: 'dark' },
    series: [{ name: 'Cumulative P&L', data: points.map((p) => [num(p.time) * 1000, num(p.value)]) }],
    colors: [colour],
    stroke: { curve: 'smooth', width: 2 },
    fill: { type: 'gradient', gradient: { opacityFrom: 0.25, opacityTo: 0 } },
    markers: { size: 0, hover: { size: 4 } },
    dataLabels: { enabled: false },
    grid: { borderColor: c.border, strokeDashArray: 4 },
    xaxis: { type: 'datetime', labels: { ...axisLabels(c), datetimeUTC: false } },
    yaxis: { labels: { ...axisLabels(c), formatter: (v: number) => num(v).toFixed(2) } },
    tooltip: { theme: 'dark', x: { format: 'dd MMM yyyy HH:mm' } },
  }
}

export const symbolLabel = (s: SymbolBreakdown) => s.symbol_code || `#${s.symbol_id}`

export function symbolBarOptions(rows: readonly SymbolBreakdown[], c: ChartColours): ApexOptions {
  return {
    chart: base(c, 'bar', 240),
    theme: { mode: 'dark' },
    series: [{ name: 'P&L', data: rows.map((s) => num(s.net_pnl)) }],
    colors: rows.map((s) => (num(s.net_pnl) >= 0 ? c.success : c.danger)),
    plotOptions: { bar: { columnWidth: '50%', borderRadius: 4, distributed: true } },
    legend: { show: false },
    dataLabels: { enabled: false },
    grid: { borderColor: c.border, strokeDashArray: 4 },
    xaxis: { categories: rows.map(symbolLabel), labels: axisLabels(c) },
    yaxis: { labels: { ...axisLabels(c), formatter: (v: number) => num(v).toFixed(2) } },
    tooltip: { theme: 'dark' },
  }
}

/** Wins, losses and breakeven trades that are above zero, with their labels and colours. */
export function winLossSlices(m: ReportMetrics, c: ChartColours) {
  return [
    { label: 'Wins', value: num(m.winning_trades), colour: c.success },
    { label: 'Losses', value: num(m.losing_trades), colour: c.danger },
    { label: 'Breakeven', value: num(m.breakeven_trades), colour: c.muted },
  ].filter((s) => s.value > 0)
}

export function winLossOptions(m: ReportMetrics, c: ChartColours): ApexOptions {
  const slices = winLossSlices(m, c)
  return {
    chart: base(c, 'donut', 240),
    theme: { mode: 'dark' },
    series: slices.map((s) => s.value),
    labels: slices.map((s) => s.label),
    colors: slices.map((s) => s.colour),
    stroke: { colors: ['transparent'] },
    dataLabels: { formatter: (pct: number) => `${num(pct).toFixed(1)}%` },
    legend: { position: 'bottom' },
    plotOptions: {
      pie: {
        donut: {
          size: '65%',
          labels: { show: true, total: { show: true, label: 'Total', formatter: () => String(m.total_trades) } },
        },
      },
    },
    tooltip: { theme: 'dark' },
  }
}
