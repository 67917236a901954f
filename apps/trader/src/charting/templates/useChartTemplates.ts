import { computed, ref, shallowRef } from 'vue'
import { log, apiRequest, bus, type BusHandler } from '@/core'
import { chartTemplateRoutes } from './routes'
import type { ChartTemplate, ChartTemplateData } from './types'
import { readTemplateData } from './validate'

export const CAPTURE_TIMEOUT_MS = 3000
export const AUTO_SAVE_DELAY_MS = 5000
export const SAVING_SHOWN_MS = 800
const PREVIEW_WIDTH = 320

export interface TemplateBody {
  name: string
  description?: string
  symbol: string
  timeframe: string
  template_data: ChartTemplateData
}

// One template state per window, shared by every chart and template panel.
const templates = shallowRef<ChartTemplate[]>([])
const isLoading = ref(false)
const isSaving = ref(false)
const error = ref<string | null>(null)
const activeTemplateId = ref<number | null>(null)
const defaultTemplate = computed(() => templates.value.find((t) => t.is_default))
let autoSaveTimer: ReturnType<typeof setTimeout> | undefined

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback

function readTemplate(raw: unknown): ChartTemplate | null {
  if (!raw || typeof raw !== 'object') return null
  const r = raw as Record<string, unknown>
  const data = readTemplateData(r.template_data)
  if (typeof r.id !== 'number' || !data) return null
  return {
    id: r.id,
    name: String(r.name ?? ''),
    description: typeof r.description === 'string' ? r.description : undefined,
    symbol: String(r.symbol ?? ''),
    timeframe: String(r.timeframe ?? ''),
    is_default: r.is_default === true,
    updated_at: String(r.updated_at ?? ''),
    template_data: data,
  }
}

// The list itself, else the items inside its data, else its items, else its data.
function listOf(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer
  const a = (answer ?? {}) as { data?: unknown; items?: unknown }
  const data = a.data as { items?: unknown } | undefined
  if (data && Array.isArray(data.items)) return data.items
  if (Array.isArray(a.items)) return a.items
  if (Array.isArray(a.data)) return a.data
  return []
}

function recordOf(answer: unknown): ChartTemplate | null {
  const a = answer as { data?: unknown; id?: unknown } | null
  const raw = a && typeof a === 'object' && 'data' in a && a.data && typeof a.data === 'object' ? a.data : a
  return readTemplate(raw)
}

function fail(e: unknown, text: string, logged: string): void {
  error.value = messageOf(e, text)
  log.error(logged, e)
}

/** The templates of a symbol (every one without); the window's list takes them, the caller gets its own answer. */
async function fetchTemplates(symbol?: string): Promise<ChartTemplate[]> {
  isLoading.value = true
  try {
    const answer = await apiRequest({ method: chartTemplateRoutes.chartTemplates.list, params: symbol ? { symbol } : undefined })
    const list = listOf(answer).map(readTemplate).filter((t): t is ChartTemplate => t !== null)
    templates.value = list
    error.value = null
    return list
  } catch (e) {
    fail(e, 'Failed to fetch templates', 'Failed to fetch chart templates:')
    return []
  } finally {
    isLoading.value = false
  }
}

async function saveTemplate(body: TemplateBody): Promise<ChartTemplate | null> {
  isLoading.value = true
  try {
    const payload: Record<string, unknown> = { ...body }
    if (!body.description) delete payload.description
    const created = recordOf(await apiRequest({ method: chartTemplateRoutes.chartTemplates.create, body: payload }))
    if (created) templates.value = [...templates.value, created]
    return created
  } catch (e) {
    fail(e, 'Failed to save template', 'Failed to save chart template:')
    return null
  } finally {
    isLoading.value = false
  }
}

async function updateTemplate(id: number, body: { template_data: ChartTemplateData }): Promise<ChartTemplate | null> {
  isLoading.value = true
  try {
    const answer = recordOf(await apiRequest({ method: chartTemplateRoutes.chartTemplates.update, params: { id }, body }))
    templates.value = templates.value.map((t) => (t.id !== id ? t : answer ?? { ...t, ...body, updated_at: new Date().toISOString() }))
    return answer
  } catch (e) {
    fail(e, 'Failed to update template', 'Failed to update chart template:')
    return null
  } finally {
    isLoading.value = false
  }
}

async function deleteTemplate(id: number): Promise<boolean> {
  isLoading.value = true
  try {
    await apiRequest({ method: chartTemplateRoutes.chartTemplates.delete, params: { id } })
    templates.value = templates.value.filter((t) => t.id !== id)
    if (activeTemplateId.value === id) activeTemplateId.value = null
    return true
  } catch (e) {
    fail(e, 'Failed to delete template', 'Failed to delete chart template:')
    return false
  } finally {
    isLoading.value = false
  }
}

async function setDefault(id: number): Promise<boolean> {
  try {
    await apiRequest({ method: chartTemplateRoutes.chartTemplates.setDefault, params: { id } })
    const symbol = templates.value.find((t) => t.id === id)?.symbol
    templates.value = templates.value.map((t) => (t.symbol === symbol ? { ...t, is_default: t.id === id } : t))
    return true
  } catch (e) {
    error.value = messageOf(e, 'Failed to set default template')
    log.error('Failed to set default template:', e)
    return false
  }
}

/** The chart's state as it answers "chart:get-state", or null when it does not within 3000 ms. */
function captureChartState(chartId: number): Promise<ChartTemplateData | null> {
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined
    const onState: BusHandler = (p) => {
      if (p?.chartId !== chartId) return
      done(readTemplateData(p.templateData))
    }
    const done = (data: ChartTemplateData | null) => {
      clearTimeout(timer)
      bus.off('chart:state-response', onState)
      resolve(data)
    }
    timer = setTimeout(() => done(null), CAPTURE_TIMEOUT_MS)
    bus.on('chart:state-response', onState)
    bus.emit('chart:get-state', { chartId })
  })
}

/** A 320 px wide JPEG of the chart's first canvas, or null. */
function captureChartPreview(chartId: number): string | null {
  try {
    const source = document.querySelector(`[data-chart-id="${chartId}"] canvas`) as HTMLCanvasElement | null
    if (!source || source.width === 0) return null
    const out = document.createElement('canvas')
    out.width = PREVIEW_WIDTH
    out.height = Math.round((source.height / source.width) * PREVIEW_WIDTH)
    const ctx = out.getContext('2d')
    if (!ctx) return null
    ctx.drawImage(source, 0, 0, out.width, out.height)
    const url = out.toDataURL('image/jpeg', 0.4)
    return url.startsWith('data:image/jpeg') ? url : null
  } catch {
    return null
  }
}

function applyTemplateToChart(chartId: number, templateData: ChartTemplateData): void {
  bus.emit('chart:apply-template', { chartId, templateData })
}

function setActiveTemplate(id: number | null): void {
  activeTemplateId.value = id
}

function stopAutoSave(): void {
  clearTimeout(autoSaveTimer)
  autoSaveTimer = undefined
}

/** Saves the active template 5000 ms after the last change of any chart. */
function triggerAutoSave(chartId: number): void {
  if (activeTemplateId.value === null) return
  stopAutoSave()
  autoSaveTimer = setTimeout(async () => {
    autoSaveTimer = undefined
    const id = activeTemplateId.value
    if (id === null) return
    isSaving.value = true
    try {
      const state = await captureChartState(chartId)
      if (state) {
        const preview = captureChartPreview(chartId)
        await updateTemplate(id, { template_data: preview ? { ...state, preview } : state })
      }
    } finally {
      setTimeout(() => (isSaving.value = false), SAVING_SHOWN_MS)
    }
  }, AUTO_SAVE_DELAY_MS)
}

export function useChartTemplates() {
  return {
    templates, isLoading, isSaving, error, activeTemplateId, defaultTemplate,
    fetchTemplates, saveTemplate, updateTemplate, deleteTemplate, setDefault,
    captureChartState, captureChartPreview, applyTemplateToChart, setActiveTemplate, triggerAutoSave, stopAutoSave,
  }
}

export type ChartTemplates = ReturnType<typeof useChartTemplates>
