// The route table.
import { Route, Routes } from 'react-router';

import { Accounts } from '../features/accounts/Accounts';
import { CustomerDetail } from '../features/customers/CustomerDetail';
import { NewCustomer } from '../features/customers/NewCustomer';
import { Dashboard } from '../features/dashboard/Dashboard';
import { Expenses } from '../features/expenses/Expenses';
import { AppLayout } from '../features/layout/AppLayout';
import { Login } from '../features/login/Login';
import { Pos } from '../features/pos/Pos';
import { Products } from '../features/products/Products';
import { PurchaseDetail } from '../features/purchases/PurchaseDetail';
import { PurchaseForm } from '../features/purchases/PurchaseForm';
import { Purchases } from '../features/purchases/Purchases';
import { Reports } from '../features/reports/Reports';
import { Sales } from '../features/sales/Sales';
import { Settings } from '../features/settings/Settings';
import { SupplierDetail } from '../features/suppliers/SupplierDetail';
import { SuppliersList } from '../features/suppliers/SuppliersList';
import { Warehouse } from '../features/warehouse/Warehouse';
import { Fallback, PermissionGate, RequireAuth, RoleGate } from './gates';

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<Login />} />
      <Route
        element={
          <RequireAuth>
            <AppLayout />
          </RequireAuth>
        }
      >
        <Route path="/dashboard" element={<Dashboard />} />
        <Route
          path="/products"
          element={
            <RoleGate>
              <Products />
            </RoleGate>
          }
        />
        <Route
          path="/purchases"
          element={
            <RoleGate>
              <Purchases suppliersTab={<SuppliersList />} />
            </RoleGate>
          }
        />
        <Route
          path="/purchases/new"
          element={
            <RoleGate>
              <PurchaseForm />
            </RoleGate>
          }
        />
        <Route
          path="/purchases/:id/edit"
          element={
            <RoleGate>
              <PurchaseForm />
            </RoleGate>
          }
        />
        <Route
          path="/purchases/:id"
          element={
            <RoleGate>
              <PurchaseDetail />
            </RoleGate>
          }
        />
        <Route path="/pos" element={<Pos />} />
        <Route
          path="/expenses"
          element={
            <RoleGate>
              <Expenses />
            </RoleGate>
          }
        />
        <Route
          path="/accounts"
          element={
            <RoleGate>
              <Accounts />
            </RoleGate>
          }
        />
        <Route
          path="/customers/new"
          element={
            <RoleGate>
              <NewCustomer />
            </RoleGate>
          }
        />
        <Route
          path="/customers/:id"
          element={
            <RoleGate>
              <CustomerDetail />
            </RoleGate>
          }
        />
        <Route
          path="/suppliers/:id"
          element={
            <RoleGate>
              <SupplierDetail />
            </RoleGate>
          }
        />
        <Route
          path="/reports"
          element={
            <RoleGate>
              <Reports />
            </RoleGate>
          }
        />
        <Route
          path="/warehouse"
          element={
            <RoleGate>
              <Warehouse />
            </RoleGate>
          }
        />
        <Route
          path="/sales"
          element={
            <RoleGate>
              <Sales />
            </RoleGate>
          }
        />
        <Route
          path="/settings"
          element={
            <PermissionGate permission="settings">
              <Settings />
            </PermissionGate>
          }
        />
      </Route>
      <Route path="*" element={<Fallback />} />
    </Routes>
  );
}
