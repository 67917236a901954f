import type { Component, Ref } from 'vue'
import type { WidgetDescriptor } from '@/core'

/** What the footer's connection status reads of the window's trading connection. */
export interface ConnectionView {
  isConnected: Readonly<Ref<boolean>>
  isConnecting: Readonly<Ref<boolean>>
  connectionQuality: Readonly<Ref<string>>
  latency: Readonly<Ref<number>>
  averageLatency: Readonly<Ref<number>>
  messagesPerSecond: Readonly<Ref<number>>
  reconnectCount: Readonly<Ref<number>>
  lastMessageTime: Readonly<Ref<number>>
}

/** A push frame of the trading connection. */
export interface PushFrame { topic?: string; data?: unknown }

/** Topic subscriptions of the window's trading connection. */
export interface TopicConnection {
  isConnected: Readonly<Ref<boolean>>
  subscribe: (topic: string, handler: (frame: PushFrame) => void) => void
  unsubscribe: (topic: string, handler: (frame: PushFrame) => void) => void
}

/** The bots of the bot library, for the rail's bots flyout. */
export interface BotsView {
  bots: Readonly<Ref<Array<{ id: string; name: string }>>>
  runningCount: Readonly<Ref<number>>
  getBotStatus: (id: string) => string
  refreshList: () => Promise<unknown> | void
}

/** The bot worker's web-request allow-list, as the allow-list dialog edits it. */
export interface WebRequestPolicyView {
  get: () => { enabled: boolean; rules: Array<{ pattern: string; label?: string; enabled: boolean }> }
  setEnabled: (enabled: boolean) => void
  addRule: (pattern: string, label?: string) => void
  removeRule: (index: number) => void
  toggleRule: (index: number) => void
}

/**
 * What the workspace needs of the features, provided by the app. Each is read
 * where it is used (inside a component's set-up or a call), never at load.
 */
export interface WorkspacePorts {
  /** The window's broker connection as the footer shows it. */
  connection: () => ConnectionView
  /** The same connection's topic pushes; null where the window has none. */
  topics: () => TopicConnection | null
  /** Loads the signed-in account's spreads. */
  loadSpreads: () => Promise<void>
  /** The application's version. */
  appVersion: () => Promise<string>
  /** The bot library for the rail. */
  bots: () => BotsView
  /** The allow-list of the bots' web requests. */
  webRequestPolicy: () => WebRequestPolicyView
}

/** The widgets the workspace offers and draws, and its ports, as the app hands them over. */
export interface WorkspaceSetup {
  widgets: readonly WidgetDescriptor[]
  catalog: Readonly<Record<string, Component>>
  ports: WorkspacePorts
}

let current: WorkspaceSetup | null = null

/** Hands the workspace its widgets and ports; the app does this once, before the workspace page is drawn. */
export function setUpWorkspace(setup: WorkspaceSetup): void {
  current = setup
}

export function workspaceSetup(): WorkspaceSetup {
  if (!current) throw new Error('The workspace is used before the app has set it up')
  return current
}

export const workspacePorts = (): WorkspacePorts => workspaceSetup().ports

/** The first registry entry with this id. */
export function findWidgetDescriptor(id: string): WidgetDescriptor | undefined {
  return workspaceSetup().widgets.find((d) => d.id === id)
}
